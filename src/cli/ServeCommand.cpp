// quillane2-cli serve FILE [--port N] [--mode replay|spectator]
// Serves a replay to any spectator client until interrupted, and prints what the game's
// spectator command line needs, so that a user can start the game by hand.
#include "Qorva/Classes/Server.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Replays/ReplayServer.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"

#include <iostream>
#include <memory>
#include <string>

namespace {

struct TServeOptions {
    std::string FileName;
    int32_t Port = 0; // 0: the usual ports in turn
    std::string Mode; // empty: from the replay
};

int RunServe(const TServeOptions& Options)
{
    using namespace Qorva;
    // Held for the whole run, so the server below shares this object.
    TReplayLease Replay(Options.FileName, TReplayAccess::Read);
    if (!Replay) {
        std::cerr << "Cannot load " << Options.FileName << "\n";
        return 1;
    }
    const std::string Verb = !Options.Mode.empty() ? Options.Mode
                             : Replay->CompleteFromStart() ? ReplayVerb
                                                           : SpectatorVerb;
    std::vector<uint16_t> Ports = TLocalReplayServer::DefaultPorts();
    if (Options.Port > 0)
        Ports = {static_cast<uint16_t>(Options.Port)};
    TLocalReplayServer Server(Options.FileName, Verb, Ports);
    if (!Server.Active()) {
        std::cerr << "No port free for the spectator server\n";
        return 1;
    }
    const std::string Endpoint = "127.0.0.1:" + std::to_string(Server.Port());
    const std::string Platform = ServerNameOf(Replay->Server);
    std::cout << "Endpoint: " << Endpoint << "\n"
              << "Platform: " << Platform << "\n"
              << "Game id: " << Replay->GameId << "\n"
              << "Spectator key: " << Replay->SpectatorKey << "\n"
              << "Mode: " << Verb << "\n"
              << "Game argument: \"" << Verb << " " << Endpoint << " " << Replay->SpectatorKey << " "
              << Replay->GameId << " " << Platform << "\"\n"
              << "Serving until interrupted (Ctrl-C)." << std::endl;
    WaitForInterrupt({});
    return 0;
}

const bool Registered = RegisterCliCommand([](CLI::App& App) {
    auto Options = std::make_shared<TServeOptions>();
    auto* Cmd = App.add_subcommand("serve", "Serve a replay to a spectator client until interrupted");
    Cmd->add_option("FILE", Options->FileName, "Replay file (.lrf, .rofl, .replay)")->required();
    Cmd->add_option("--port", Options->Port, "Listen on this port only (default: first free of 8082-8086)")
        ->check(CLI::Range(1, 65535));
    Cmd->add_option("--mode", Options->Mode, "replay (the end announced at once) or spectator")
        ->check(CLI::IsMember({"replay", "spectator"}));
    Cmd->callback([Options] { SetCliExitCode(RunServe(*Options)); });
});

} // namespace
