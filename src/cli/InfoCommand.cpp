// quillane2-cli info FILE [--json]
// What a replay file holds: identity, chunk and key-frame ranges, screenshots, players.
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Replays/ReplayCheck.h"
#include "Qorva/Replays/ReplayInfo.h"
#include "cli/Commands.h"
#include "cli/ReplayFiles.h"

#include <iostream>
#include <memory>

namespace {

struct TInfoOptions {
    std::string FileName;
    bool Json = false;
};

std::string Ranges(const std::vector<int32_t>& Ids)
{
    const std::string S = Qorva::IdRanges(Ids);
    return S.empty() ? "none" : S;
}

void PrintText(const Qorva::TReplay& R)
{
    using namespace Qorva;
    std::cout << "File:                " << R.FileName << "\n"
              << "Format:              " << ReplayFormatName(R) << "\n";
    if (R.LoadFailed) {
        std::cout << "Load failed:         " << R.LoadError() << std::endl;
        if (!R.IdentityRead())
            return;
    }
    std::cout << "Game id:             " << R.GameId << "\n"
              << "Region:              " << RiotNameOf(R.Server) << " (" << ServerNameOf(R.Server) << ")\n"
              << "Client version:      " << R.ClientVersion << "\n"
              << "Observer version:    " << R.ObserverVersion << "\n";
    if (!R.LoadFailed)
        std::cout << "Chunks:              " << Ranges(R.ChunkIds()) << " (end of startup "
                  << R.EndStartupChunkId << ", start of game " << R.StartGameChunkId << ")\n"
                  << "Key frames:          " << Ranges(R.KeyFrameIds()) << "\n"
                  << "First available:     chunk " << R.FirstAvailableChunkId << ", key frame "
                  << R.FirstAvailableKeyFrameId << "\n"
                  << "Complete from start: " << (R.CompleteFromStart() ? "yes" : "no") << "\n"
                  << "Screenshots:         " << R.ScreenshotCount() << "\n";
    const auto Players = Halix::JsonArray(R.MetaData, "players");
    std::cout << "Players:             " << Players.size() << "\n";
    for (const auto& P : Players)
        std::cout << "  team " << Halix::JsonInt(P, "team") << "  " << Halix::JsonStr(P, "summoner") << "  "
                  << (Halix::JsonExists(P, "champion") ? Halix::JsonStr(P, "champion")
                                                       : std::to_string(Halix::JsonInt(P, "championId")))
                  << "\n";
    for (const auto& Note : R.Damage())
        std::cout << "Damage:              " << Note << "\n";
    std::cout.flush();
}

int RunInfo(const TInfoOptions& Options)
{
    using namespace Qorva;
    auto R = LoadReplayFile(Options.FileName, TReplayAccess::Read);
    if (Options.Json)
        std::cout << ReplayInfoText(ReplayInfo(*R)) << std::endl;
    else
        PrintText(*R);
    if (R->LoadFailed) {
        std::cerr << "Cannot read " << Options.FileName << ": " << R->LoadError()
                  << ". It is not a replay file or is damaged beyond repair." << std::endl;
        return 1;
    }
    if (!R->Damage().empty()) {
        TReplayDamage Damage;
        Damage.Notes = R->Damage();
        std::cerr << Options.FileName << " is damaged: " << Damage.Describe() << ". " << SalvageAdvice << "."
                  << std::endl;
        return 1;
    }
    return 0;
}

const bool Registered = RegisterCliCommand([] {
    auto Options = std::make_shared<TInfoOptions>();
    TCliCommand Cmd("info", "Show what a replay file holds");
    Cmd.Text("FILE", Options->FileName, "Replay file (.lrf, .rofl, .replay)").Required();
    Cmd.Flag("--json", Options->Json, "One JSON object (docs/Replays.md describes its fields)");
    Cmd.Run = [Options] { return RunInfo(*Options); };
    return Cmd;
});

} // namespace
