// The recorder over a 45-minute game at recorded size, published by the live spectator stand-in
// on a fast clock (a chunk every 40 ms instead of 30 s): what storing each chunk costs as the
// file grows (from the stand-in sending it to the recorder having saved it), and the bytes the
// process wrote against the size of the finished file.
#include "Qorva/Replays/LRFReplay.h"
#include "Qorva/Replays/ReplayRecorder.h"
#include "fakes/FakeLiveSpectator.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int32_t Chunks = 90;    // 45 minutes of 30 s chunks
constexpr int32_t KeyFrames = 45; // one a minute
constexpr size_t ChunkSize = 160 * 1024;
constexpr size_t ScreenshotSize = 250 * 1024;
constexpr auto Interval = 40ms;

// Key frames grow with the game: 100 KiB at the start, 700 KiB at the end.
size_t KeyFrameSize(int32_t Id)
{
    return 100 * 1024 + static_cast<size_t>(Id) * 600 * 1024 / KeyFrames;
}

std::string Blob(char Kind, int32_t Id, size_t Size)
{
    std::string B(Size, '\0');
    uint32_t X = static_cast<uint32_t>(Id) * 2654435761u + static_cast<uint8_t>(Kind);
    for (auto& C : B) {
        X = X * 1103515245u + 12345u;
        C = static_cast<char>(X >> 24);
    }
    return B;
}

// Bytes this process has handed to write() so far.
int64_t WrittenBytes()
{
    std::ifstream Io("/proc/self/io");
    std::string Key;
    int64_t Value = 0;
    while (Io >> Key >> Value)
        if (Key == "wchar:")
            return Value;
    return 0;
}

class TBenchScreenshots : public Qorva::IScreenshotSource {
  public:
    std::string CaptureWindowJpeg(const Halix::TProcessInfo&, int32_t) override
    {
        return std::string(ScreenshotSize, 'j');
    }
};

void BM_RecordFortyFiveMinuteGame(benchmark::State& State)
{
    const fs::path Dir = fs::temp_directory_path() / "quillane-recorder-bench";
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    const std::string Source = (Dir / "source.lrf").string();
    {
        Qorva::TLRFReplay W(Source);
        W.Load(Qorva::TReplayAccess::Write);
        W.GameId = 4100000999;
        W.Server = "euw";
        W.SpectatorKey = "benchKey";
        W.InitializeMetaData("8.1.1.1", "");
        W.SetDeferredSaves(true);
        for (int32_t Id = 1; Id <= Chunks; ++Id)
            W.AddChunk(Id, Blob('C', Id, ChunkSize));
        for (int32_t Id = 1; Id <= KeyFrames; ++Id)
            W.AddKeyFrame(Id, Blob('K', Id, KeyFrameSize(Id)));
        W.Compact();
    }
    TBenchScreenshots Shots;
    Qorva::SetScreenshotSource(&Shots);
    Qorva::TRecorderHooks Hooks;
    Hooks.GameOngoing = [] { return true; };
    Hooks.ScreenshotReady = [] { return true; };
    Qorva::SetRecorderHooks(Hooks);

    for (auto _ : State) {
        Fakes::TFakeLiveSpectator Server(Source, Interval);
        Server.Start();
        std::mutex Lock;
        std::vector<std::pair<int32_t, std::chrono::steady_clock::time_point>> Stored;
        Qorva::TRecordingRequest R;
        R.GameId = Server.GameId();
        R.Server = "euw";
        R.SpectatorKey = Server.Key();
        R.FileName = (Dir / "recorded.lrf").string();
        fs::remove(R.FileName);
        R.SpectatorBase = Server.ConsumerBase();
        R.Timings.Idle = 5ms;
        R.Timings.PollMargin = 5ms;
        // The desktop clocks scaled like the chunks: 20 s, then every 5 minutes.
        R.Timings.FirstScreenshot = Interval * 2 / 3;
        R.Timings.ScreenshotInterval = Interval * 10;
        R.GameEnded = [](int64_t Id) { Qorva::TReplayRecorder::SignalNoStats(Id); };
        R.Progress = [&](int32_t Chunk, int32_t) {
            std::lock_guard L(Lock);
            Stored.emplace_back(Chunk, std::chrono::steady_clock::now());
        };
        const int64_t WrittenBefore = WrittenBytes();
        Qorva::TReplayRecorder::Create(R);
        while (Qorva::TReplayRecorder::IsRecording(R.GameId))
            std::this_thread::sleep_for(5ms);
        // What went over the loopback to the recorder is not file output.
        int64_t Served = 0;
        for (const auto& [Id, B] : Server.Chunks())
            Served += static_cast<int64_t>(B.size());
        for (const auto& [Id, B] : Server.KeyFrames())
            Served += static_cast<int64_t>(B.size());
        const int64_t Written = WrittenBytes() - WrittenBefore - Served;
        std::vector<double> Ms;
        for (const auto& [Chunk, At] : Stored) {
            const auto Requested =
                Server.RequestTimes("getGameDataChunk/EUW1/4100000999/" + std::to_string(Chunk) + "/token");
            if (!Requested.empty())
                Ms.push_back(std::chrono::duration<double, std::milli>(At - Requested.back()).count());
        }
        const auto Mean = [](auto First, auto Last) {
            double Sum = 0;
            for (auto It = First; It != Last; ++It)
                Sum += *It;
            return Last == First ? 0.0 : Sum / static_cast<double>(Last - First);
        };
        const size_t Tenth = Ms.size() / 10;
        State.counters["chunks"] = static_cast<double>(Ms.size());
        State.counters["first_tenth_ms"] = Mean(Ms.begin(), Ms.begin() + static_cast<std::ptrdiff_t>(Tenth));
        State.counters["last_tenth_ms"] = Mean(Ms.end() - static_cast<std::ptrdiff_t>(Tenth), Ms.end());
        State.counters["max_chunk_ms"] = Ms.empty() ? 0.0 : *std::max_element(Ms.begin(), Ms.end());
        const auto FinalSize = static_cast<double>(fs::file_size(R.FileName));
        State.counters["file_MiB"] = FinalSize / 1048576.0;
        State.counters["written_MiB"] = static_cast<double>(Written) / 1048576.0;
        State.counters["written_per_file_byte"] = static_cast<double>(Written) / FinalSize;
    }
    Qorva::SetRecorderHooks({});
    Qorva::SetScreenshotSource(nullptr);
    fs::remove_all(Dir);
}
BENCHMARK(BM_RecordFortyFiveMinuteGame)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
