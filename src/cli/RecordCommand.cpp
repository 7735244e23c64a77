// quillane2-cli record --region R --game ID --key KEY [--out FILE] [--endpoint host:port]
// Records a live game from the region's spectator server (or the one given) until it ends, as
// the desktop program does, with a progress line. There is no source of end-of-game statistics
// here, so the recording ends as soon as the game has, instead of waiting for them.
#include "Halix/Utils/ProgressLine.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Replays/LRFReplay.h"
#include "Qorva/Replays/ReplayRecorder.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

struct TRecordOptions {
    std::string Region;
    std::string Game;
    std::string Key;
    std::string Out;
    std::string Endpoint;
};

std::optional<int64_t> GameIdOf(const std::string& Text)
{
    int64_t Id = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Id);
    if (Error != std::errc() || End != Text.data() + Text.size() || Id <= 0)
        return std::nullopt;
    return Id;
}

bool KnownRegion(const std::string& Region)
{
    const std::string R = Halix::LowerCase(Region);
    for (const auto& Row : Qorva::RegionTable())
        if (R == Halix::LowerCase(Row.RiotName) || R == Halix::LowerCase(Row.ServerName) ||
            R == Halix::LowerCase(Row.FileName) || R == Halix::LowerCase(Row.LRFName))
            return true;
    return false;
}

// How long without any stored chunk before the user is told that nothing arrives.
constexpr auto SilenceNotice = std::chrono::minutes(2);

int RunRecord(const TRecordOptions& Options)
{
    using namespace Qorva;
    const int64_t GameId = *GameIdOf(Options.Game);
    const TServer Server = RiotNameOf(Options.Region);
    TRecordingRequest Request;
    Request.GameId = GameId;
    Request.Server = Server;
    Request.SpectatorKey = Options.Key;
    Request.SpectatorBase = Options.Endpoint.empty()
                                ? SpectatorUrlOf(Server)
                                : "http://" + Options.Endpoint + "/observer-mode/rest/consumer/";
    if (Request.SpectatorBase.empty()) {
        std::cerr << "No spectator server is known for the region " << Options.Region
                  << ": pass --endpoint host:port.\n";
        return 1;
    }
    const std::string Name =
        Options.Out.empty() ? "replay_" + std::to_string(GameId) + "_" + Halix::UpperCase(Server) + ".lrf"
                            : Options.Out;
    Request.FileName = std::filesystem::absolute(Name).string();
    // Nothing else could hand statistics over: the recording ends with the game (a minute at
    // most, should this call be missed).
    Request.Timings.StatsWait = std::chrono::minutes(1);
    std::atomic<bool> Ended{false};
    std::atomic<int32_t> Stored{0};
    std::atomic<int32_t> EndChunk{0};
    Request.GameEnded = [&Ended](int64_t Id) {
        Ended = true;
        TReplayRecorder::SignalNoStats(Id);
    };
    Request.Progress = [&Stored, &EndChunk](int32_t Chunk, int32_t End) {
        Stored = Chunk;
        EndChunk = End;
    };
    std::error_code Error;
    const bool Continued = std::filesystem::exists(Request.FileName, Error);
    if (!TReplayRecorder::Create(Request)) {
        std::cerr << "Cannot record into " << Request.FileName
                  << ": the file cannot be written or is not a replay of this program.\n";
        return 1;
    }
    std::cout << (Continued ? "Continuing " : "Recording ") << "game " << GameId << " ("
              << ServerNameOf(Server) << ") from " << Request.SpectatorBase << " into " << Request.FileName
              << std::endl;

    std::optional<Halix::TProgressLine> Progress;
    if (::isatty(STDERR_FILENO))
        Progress.emplace(std::cerr, "Recording chunk");
    const auto Started = std::chrono::steady_clock::now();
    bool Told = false;
    const bool Interrupted = WaitForInterrupt([&] {
        const int32_t Chunk = Stored;
        if (Progress && Chunk > 0)
            Progress->Update(Chunk, std::max(EndChunk.load(), Chunk));
        if (Chunk == 0 && !Told && std::chrono::steady_clock::now() - Started > SilenceNotice) {
            Told = true;
            if (Progress)
                Progress->Finish();
            std::cerr << "No chunk has arrived yet: is the game live, and are the region, game id and key "
                         "right? (Ctrl-C stops)\n";
        }
        return !TReplayRecorder::IsRecording(GameId);
    });
    if (Progress)
        Progress->Finish();
    if (Interrupted) {
        TReplayRecorder::Abort(GameId);
        WaitForInterrupt([GameId] { return !TReplayRecorder::IsRecording(GameId); });
    }
    TLRFReplay Result(Request.FileName);
    if (!Result.Load(TReplayAccess::Read)) {
        std::cerr << "Nothing was recorded into " << Request.FileName << " (" << Result.LoadError() << ").\n";
        return 1;
    }
    const auto Chunks = Result.ChunkIds();
    std::cout << "Chunks: " << Chunks.size() << "\n"
              << "Key frames: " << Result.KeyFrameIds().size() << "\n"
              << "File: " << Request.FileName << "\n";
    if (Interrupted || !Ended) {
        std::cerr
            << "Stopped before the game ended; the file keeps what was recorded and a new run of the same "
               "command continues it.\n";
        return 1;
    }
    const int32_t Last = Chunks.empty() ? 0 : Chunks.back();
    if (static_cast<int32_t>(Chunks.size()) < Last)
        std::cerr << "The server did not deliver " << Last - static_cast<int32_t>(Chunks.size())
                  << " chunks; the replay skips them.\n";
    return 0;
}

const bool Registered = RegisterCliCommand([] {
    auto Options = std::make_shared<TRecordOptions>();
    TCliCommand Cmd("record", "Record a live game from the spectator server until it ends");
    Cmd.Text("--region", Options->Region, "The game's region (EUW1, euw, ...)")
        .Required()
        .Validate(
            [](const std::string& R) { return KnownRegion(R) ? std::string() : "unknown region " + R; });
    Cmd.Text("--game", Options->Game, "The game id").Required().Validate([](const std::string& Id) {
        return GameIdOf(Id) ? std::string() : "the game id must be a positive number";
    });
    Cmd.Text("--key", Options->Key, "The game's spectator key").Required();
    Cmd.Text("--out", Options->Out, "The .lrf file (default: replay_<game>_<REGION>.lrf here)")
        .Validate([](const std::string& Name) {
            return Name.size() > 4 && Name.ends_with(".lrf") ? std::string()
                                                             : "the file name must end in .lrf";
        });
    Cmd.Text("--endpoint", Options->Endpoint,
             "host:port of a spectator server to use instead of the region's");
    Cmd.Run = [Options] { return RunRecord(*Options); };
    return Cmd;
});

} // namespace
