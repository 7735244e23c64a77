// quillane2-cli serve FILE [--port N] [--mode replay|spectator] [--data DIR] [--root DIR]
// Serves a replay to any spectator client until interrupted, and prints the command that starts
// the game against it, so that a user can start the game by hand.
#include "Halix/Utils/Processes.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/PlaybackWatch.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLLauncher.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/PlaybackSetup.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

struct TServeOptions {
    std::string FileName;
    int32_t Port = -1; // -1: the usual ports in turn; 0: any free port
    std::string Mode;  // empty: from the replay
    std::string DataDirectory;
    std::string RootDirectory;
};

std::string ClientText(Qorva::TReplayClientChoice Choice, const std::string& Version)
{
    switch (Choice) {
    case Qorva::TReplayClientChoice::InstalledGame:
        return "the installed game";
    case Qorva::TReplayClientChoice::ReplayClient:
        return "the replay client";
    case Qorva::TReplayClientChoice::PatchReplayClient:
        break;
    }
    return "the replay client, once patched to " + Version +
           " (it is not at that version yet; the desktop program patches it when it plays this replay)";
}

int RunServe(const TServeOptions& Options)
{
    using namespace Qorva;
    // Everything serve has to say goes to the terminal; its requests are not logged to a file.
    TPlaybackSetup Setup(Options.DataDirectory, false);
    if (!Setup.UseGameFolder(Options.RootDirectory))
        return 1;
    const std::string FileName = std::filesystem::absolute(Options.FileName).string();
    // Held for the whole run, so the server below shares this object.
    TReplayLease Replay(FileName, TReplayAccess::Read);
    if (!Replay) {
        TReplayLease Failed(FileName, TReplayAccess::Read, true);
        std::cerr << "Cannot read " << FileName << ": " << (Failed ? Failed->LoadError() : "") << "\n";
        return 1;
    }
    const std::string Verb = !Options.Mode.empty()         ? Options.Mode
                             : Replay->CompleteFromStart() ? ReplayVerb
                                                           : SpectatorVerb;
    std::vector<uint16_t> Ports = TLocalReplayServer::DefaultPorts();
    if (Options.Port >= 0)
        Ports = {static_cast<uint16_t>(Options.Port)};
    TLocalReplayServer Server(FileName, Verb, Ports);
    if (!Server.Active()) {
        std::cerr << "No free port for the spectator server (tried " << PortListText(Ports)
                  << "). Close the program that uses them, or pass --port with a free port (0: any).\n";
        return 1;
    }
    const std::string Platform = ServerNameOf(Replay->Server);
    std::cout << "Endpoint: 127.0.0.1:" << Server.Port() << "\n"
              << "Platform: " << Platform << "\n"
              << "Game id: " << Replay->GameId << "\n"
              << "Spectator key: " << Replay->SpectatorKey << "\n"
              << "Mode: " << Verb << "\n"
              << "Game argument: \""
              << ReplayModeParameter(Verb, Replay->SpectatorKey, Replay->Server, Replay->GameId,
                                     Server.Port())
              << "\"\n";

    // The command the desktop program would run for this replay: the same client choice and the
    // same launcher code.
    const TReplayClientChoice Choice = ChooseReplayClient(Replay->ClientVersion);
    // A late replay is announced whole once the game started against it has begun its game
    // loop, as its log says (the same watch as a playback's). It looks from before the command
    // is printed: any log written later is that game's.
    TGameLoopWatch GameLoop(Choice != TReplayClientChoice::InstalledGame,
                            std::filesystem::file_time_type::clock::now());
    std::error_code Error;
    if (!std::filesystem::exists(GamePaths().GameExecutable, Error)) {
        std::cout
            << "Game command: unknown: no game installation was found (pass --root with the game's folder)\n";
    } else {
        const Halix::TStartOptions Command =
            ReplayGameCommand(ReplayClientExecutable(Choice), Verb, Replay->SpectatorKey, Replay->Server,
                              Replay->GameId, Server.Port());
        std::cout << "Game client: " << ClientText(Choice, Replay->ClientVersion) << "\n"
                  << "Working folder: " << Command.WorkingDirectory << "\n"
                  << "Game command: " << Halix::ShellCommandText(Command) << "\n";
    }
    std::cout << "Serving until interrupted (Ctrl-C)." << std::endl;

    WaitForInterrupt([&] {
        if (Verb == SpectatorVerb && !Server.GameLoopStarted() && GameLoop.Check())
            Server.SetGameLoopStarted();
        return false;
    });
    return 0;
}

const bool Registered = RegisterCliCommand([] {
    auto Options = std::make_shared<TServeOptions>();
    TCliCommand Cmd("serve", "Serve a replay to a spectator client until interrupted");
    Cmd.Text("FILE", Options->FileName, "Replay file (.lrf, .rofl, .replay)").Required();
    Cmd.Number("--port", Options->Port,
               "Listen on this port only, 0 for any free port (default: the first free spectator port)")
        .Range(0, 65535);
    Cmd.Text("--mode", Options->Mode, "replay (the end announced at once) or spectator")
        .OneOf({"replay", "spectator"});
    Cmd.Text("--data", Options->DataDirectory, "Data folder (settings.ini, logs, replay client)");
    Cmd.Text("--root", Options->RootDirectory, "The game's installation folder (stored once it is valid)");
    Cmd.Run = [Options] { return RunServe(*Options); };
    return Cmd;
});

} // namespace
