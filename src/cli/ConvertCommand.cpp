// quillane2-cli convert IN OUT.lrf
// Writes any readable replay as an LRF file through the recorder's own add operations, so that
// it plays like a recorded one.
#include "Qorva/Classes/Server.h"
#include "Qorva/Replays/LRFReplay.h"
#include "cli/Commands.h"
#include "cli/ReplayFiles.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace {

struct TConvertOptions {
    std::string In;
    std::string Out;
};

int RunConvert(const TConvertOptions& Options)
{
    using namespace Qorva;
    auto In = LoadReadableReplay(Options.In);
    if (!In)
        return 1;
    if (In->GameId == 0 || In->SpectatorKey.empty()) {
        std::cerr << "Cannot convert " << Options.In << ": it names no game id or spectator key\n";
        return 1;
    }
    std::error_code Ec;
    if (std::filesystem::exists(Options.Out, Ec)) {
        std::cerr << Options.Out << " exists already\n";
        return 1;
    }
    try {
        TLRFReplay Out(Options.Out);
        Out.Load(TReplayAccess::Write);
        Out.GameId = In->GameId;
        Out.Server = RiotNameOf(In->Server);
        Out.SpectatorKey = In->SpectatorKey;
        Out.ClientVersion = In->ClientVersion;
        Out.EndStartupChunkId = In->EndStartupChunkId;
        Out.StartGameChunkId = In->StartGameChunkId;
        Out.MetaData = In->MetaData;
        Halix::TJson& M = Out.MetaData;
        if (!M.contains("replayVersion"))
            M["replayVersion"] = ReplayFormatVersion;
        M["clientVersion"] = In->ClientVersion;
        M["matchID"] = In->GameId;
        M["region"] = RiotNameOf(In->Server);
        M["spectatorMode"] = true;
        M["dataIndex"] = Halix::TJson::array();
        if (!In->ObserverVersion.empty())
            Out.AddObserverVersion(In->ObserverVersion);
        Out.AddSpectatorMetaData(In->SpectatorMetaData);
        for (int32_t Id : In->KeyFrameIds())
            Out.AddKeyFrame(Id, In->GetKeyFrame(Id));
        for (int32_t Id : In->ChunkIds())
            Out.AddChunk(Id, In->GetChunk(Id));
        for (int32_t Id = 0; Id < In->ScreenshotCount(); ++Id)
            Out.AddScreenshot(In->GetScreenshot(Id));
        if (!Out.Compact()) {
            std::cerr << "Cannot write " << Options.Out << "\n";
            return 1;
        }
        std::cout << "Wrote " << Options.Out << ": " << In->ChunkIds().size() << " chunks, "
                  << In->KeyFrameIds().size() << " key frames, " << In->ScreenshotCount() << " screenshots"
                  << std::endl;
    } catch (const std::exception& E) {
        std::cerr << "Cannot convert " << Options.In << ": " << E.what() << "\n";
        return 1;
    }
    return 0;
}

const bool Registered = RegisterCliCommand([](CLI::App& App) {
    auto Options = std::make_shared<TConvertOptions>();
    auto* Cmd = App.add_subcommand("convert", "Write a replay (.rofl, .replay, .lrf) as an LRF file");
    Cmd->add_option("IN", Options->In, "Replay file to read")->required();
    Cmd->add_option("OUT", Options->Out, "LRF file to write (must not exist)")
        ->required()
        ->check([](const std::string& Name) {
            return Name.size() > 4 && Name.ends_with(".lrf") ? std::string() : std::string("OUT must end in .lrf");
        });
    Cmd->callback([Options] { SetCliExitCode(RunConvert(*Options)); });
});

} // namespace
