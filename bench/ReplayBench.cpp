// LRF files at recording size (100 MB): opening for playback against reading just the metadata
// bytes, serving a chunk against a plain positional read of the same bytes, and the cost of one
// addition while a recording grows against writing the finished file once.
#include "Halix/Utils/Files.h"
#include "Halix/Utils/RandomAccessFile.h"
#include "Qorva/Replays/LRFReplay.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
using Qorva::TReplayAccess;

constexpr int32_t ChunkSize = 256 * 1024;
constexpr int32_t ChunkCount = 400;     // 100 MiB of chunks
constexpr int32_t ScreenshotEvery = 10; // 5 min of 30 s chunks

class TBenchLRF : public Qorva::TLRFReplay {
  public:
    using TLRFReplay::TLRFReplay;
    std::vector<Qorva::TReplayData> ChunkEntries() const
    {
        std::vector<Qorva::TReplayData> R;
        for (const auto& [Id, D] : FChunks)
            R.push_back(D);
        return R;
    }
};

fs::path BenchFolder()
{
    static const fs::path Dir = [] {
        auto D = fs::temp_directory_path() / "quillane-replay-bench";
        fs::create_directories(D);
        return D;
    }();
    return Dir;
}

std::string ChunkBytes(int32_t Id)
{
    return std::string(ChunkSize, static_cast<char>('a' + Id % 26));
}

void StartRecording(Qorva::TLRFReplay& R)
{
    R.Load(TReplayAccess::Write);
    R.GameId = 1;
    R.Server = "euw";
    R.SpectatorKey = "key";
    R.InitializeMetaData("8.1.1.1", "");
}

// Records a 100 MB file and reports what each addition cost.
std::vector<double> Record(const std::string& File)
{
    fs::remove(File);
    Qorva::TLRFReplay R(File);
    StartRecording(R);
    std::vector<double> Ms;
    for (int32_t Id = 1; Id <= ChunkCount; ++Id) {
        const auto Start = std::chrono::steady_clock::now();
        R.AddChunk(Id, ChunkBytes(Id));
        if (Id % 2 == 0)
            R.AddKeyFrame(Id / 2, std::string(64 * 1024, 'k'));
        if (Id % ScreenshotEvery == 0)
            R.AddScreenshot(std::string(300 * 1024, 's'));
        Ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
    }
    return Ms;
}

const std::string& BigFile()
{
    static const std::string File = [] {
        const auto F = (BenchFolder() / "big.lrf").string();
        Record(F);
        return F;
    }();
    return File;
}

void BM_OpenLevel2(benchmark::State& State)
{
    const auto& File = BigFile();
    for (auto _ : State) {
        Qorva::TLRFReplay R(File);
        R.Load(TReplayAccess::Read);
        benchmark::DoNotOptimize(R.EndGameChunkId);
    }
}
BENCHMARK(BM_OpenLevel2)->Unit(benchmark::kMicrosecond);

// Baseline: open the file and read its header and metadata bytes, nothing else.
void BM_ReadMetadataBytes(benchmark::State& State)
{
    const auto& File = BigFile();
    for (auto _ : State) {
        Halix::TRandomAccessFile F;
        F.Open(File, Halix::TRandomAccessFile::TMode::Read);
        unsigned char Head[8];
        F.ReadAt(0, Head, 8);
        const uint32_t M = Head[4] | Head[5] << 8 | Head[6] << 16 | uint32_t(Head[7]) << 24;
        std::string Meta(M, '\0');
        F.ReadAt(8, Meta.data(), M);
        benchmark::DoNotOptimize(Meta);
    }
}
BENCHMARK(BM_ReadMetadataBytes)->Unit(benchmark::kMicrosecond);

void BM_GetChunkRandom(benchmark::State& State)
{
    TBenchLRF R(BigFile());
    R.Load(TReplayAccess::Read);
    std::mt19937 Random(1);
    for (auto _ : State)
        benchmark::DoNotOptimize(R.GetChunk(std::uniform_int_distribution<int32_t>(1, ChunkCount)(Random)));
    State.SetBytesProcessed(State.iterations() * ChunkSize);
}
BENCHMARK(BM_GetChunkRandom)->Unit(benchmark::kMicrosecond);

// Baseline: a positional read of the same bytes into a fresh buffer.
void BM_PreadRandom(benchmark::State& State)
{
    TBenchLRF R(BigFile());
    R.Load(TReplayAccess::Read);
    const auto Entries = R.ChunkEntries();
    Halix::TRandomAccessFile F;
    F.Open(BigFile(), Halix::TRandomAccessFile::TMode::Read);
    std::mt19937 Random(1);
    for (auto _ : State) {
        const auto& E =
            Entries[static_cast<size_t>(std::uniform_int_distribution<int32_t>(1, ChunkCount)(Random) - 1)];
        std::string Bytes(static_cast<size_t>(E.Length), '\0');
        F.ReadAt(E.Offset, Bytes.data(), Bytes.size());
        benchmark::DoNotOptimize(Bytes);
    }
    State.SetBytesProcessed(State.iterations() * ChunkSize);
}
BENCHMARK(BM_PreadRandom)->Unit(benchmark::kMicrosecond);

// One whole recording; the counters give the cost of one addition (a chunk, every other time a
// key frame, every tenth a screenshot) as the file grows to 100 MB.
void BM_RecordTo100MB(benchmark::State& State)
{
    const auto File = (BenchFolder() / "growing.lrf").string();
    std::vector<double> Ms;
    for (auto _ : State)
        Ms = Record(File);
    std::sort(Ms.begin(), Ms.end());
    double Sum = 0;
    for (double V : Ms)
        Sum += V;
    State.counters["add_mean_ms"] = Sum / static_cast<double>(Ms.size());
    State.counters["add_p50_ms"] = Ms[Ms.size() / 2];
    State.counters["add_p99_ms"] = Ms[Ms.size() * 99 / 100];
    State.counters["add_max_ms"] = Ms.back();
    State.counters["file_mb"] = static_cast<double>(fs::file_size(File)) / 1e6;
}
BENCHMARK(BM_RecordTo100MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// Baseline: the finished file written once, atomically.
void BM_WriteFinalFileOnce(benchmark::State& State)
{
    const auto Bytes = Halix::ReadFileBytes(BigFile()).value_or(std::string());
    const auto File = (BenchFolder() / "once.lrf").string();
    for (auto _ : State)
        Halix::WriteFileAtomically(File, Bytes);
    State.counters["file_mb"] = static_cast<double>(Bytes.size()) / 1e6;
}
BENCHMARK(BM_WriteFinalFileOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
