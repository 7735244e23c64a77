// quillane2-cli info FILE [--json]
// What a replay file holds: identity, chunk and key-frame ranges, screenshots, players.
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Server.h"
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
    std::string S;
    for (size_t I = 0; I < Ids.size();) {
        size_t J = I;
        while (J + 1 < Ids.size() && Ids[J + 1] == Ids[J] + 1)
            ++J;
        S += (S.empty() ? "" : ", ") + std::to_string(Ids[I]) + (J > I ? "-" + std::to_string(Ids[J]) : "");
        I = J + 1;
    }
    return S.empty() ? "none" : S;
}

int RunInfo(const TInfoOptions& Options)
{
    using namespace Qorva;
    auto R = LoadReplayFile(Options.FileName, TReplayAccess::Read);
    const auto Chunks = R->ChunkIds();
    const auto KeyFrames = R->KeyFrameIds();
    if (Options.Json) {
        Halix::TJson J = Halix::TJson::object();
        J["format"] = ReplayFormatName(Options.FileName);
        J["gameId"] = R->GameId;
        J["region"] = RiotNameOf(R->Server);
        J["platform"] = ServerNameOf(R->Server);
        J["clientVersion"] = R->ClientVersion;
        J["observerVersion"] = R->ObserverVersion;
        J["endStartupChunkId"] = R->EndStartupChunkId;
        J["startGameChunkId"] = R->StartGameChunkId;
        J["endGameChunkId"] = R->EndGameChunkId;
        J["endGameKeyFrameId"] = R->EndGameKeyFrameId;
        J["firstAvailableChunkId"] = R->FirstAvailableChunkId;
        J["firstAvailableKeyFrameId"] = R->FirstAvailableKeyFrameId;
        J["chunks"] = Chunks;
        J["keyFrames"] = KeyFrames;
        J["screenshots"] = R->ScreenshotCount();
        J["complete"] = R->CompleteFromStart();
        J["loadFailed"] = R->LoadFailed;
        J["error"] = R->LoadError();
        J["metadata"] = R->MetaData;
        std::cout << J.dump(2) << std::endl;
    } else {
        std::cout << "File:                " << Options.FileName << "\n"
                  << "Format:              " << ReplayFormatName(Options.FileName) << "\n"
                  << "Game id:             " << R->GameId << "\n"
                  << "Region:              " << RiotNameOf(R->Server) << " (" << ServerNameOf(R->Server) << ")\n"
                  << "Client version:      " << R->ClientVersion << "\n"
                  << "Observer version:    " << R->ObserverVersion << "\n"
                  << "Chunks:              " << Ranges(Chunks) << " (end of startup " << R->EndStartupChunkId
                  << ", start of game " << R->StartGameChunkId << ")\n"
                  << "Key frames:          " << Ranges(KeyFrames) << "\n"
                  << "First available:     chunk " << R->FirstAvailableChunkId << ", key frame "
                  << R->FirstAvailableKeyFrameId << "\n"
                  << "Complete from start: " << (R->CompleteFromStart() ? "yes" : "no") << "\n"
                  << "Screenshots:         " << R->ScreenshotCount() << "\n";
        const auto Players = Halix::JsonArray(R->MetaData, "players");
        std::cout << "Players:             " << Players.size() << "\n";
        for (const auto& P : Players)
            std::cout << "  team " << Halix::JsonInt(P, "team") << "  " << Halix::JsonStr(P, "summoner") << "  "
                      << (Halix::JsonExists(P, "champion") ? Halix::JsonStr(P, "champion")
                                                           : std::to_string(Halix::JsonInt(P, "championId")))
                      << "\n";
        if (R->LoadFailed)
            std::cout << "Load failed:         " << R->LoadError() << "\n";
        std::cout.flush();
    }
    if (R->LoadFailed) {
        std::cerr << "Cannot read " << Options.FileName << ": " << R->LoadError() << "\n";
        return 1;
    }
    return 0;
}

const bool Registered = RegisterCliCommand([](CLI::App& App) {
    auto Options = std::make_shared<TInfoOptions>();
    auto* Cmd = App.add_subcommand("info", "Show what a replay file holds");
    Cmd->add_option("FILE", Options->FileName, "Replay file (.lrf, .rofl, .replay)")->required();
    Cmd->add_flag("--json", Options->Json, "One JSON object");
    Cmd->callback([Options] { SetCliExitCode(RunInfo(*Options)); });
});

} // namespace
