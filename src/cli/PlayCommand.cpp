// quillane2-cli play FILE [--data DIR] [--root DIR] [--port N]
// Plays a replay as the desktop program does when it is given one, without a window: the
// replay is served and the game client started against it (the replay client, patched first
// when the replay is older than the game); the command serves until that game process has
// exited (or Ctrl-C).
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/PlaybackWatch.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Services/Base.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/PatcherConsole.h"
#include "cli/PlaybackSetup.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TPlayOptions {
    std::string FileName;
    std::string DataDirectory; // empty: the desktop program's data folder
    std::string RootDirectory; // empty: the stored or detected game installation
    int32_t Port = -1;         // -1: the usual ports; 0: any free port
};

// Messages print; there is nobody to ask for a folder (--root is the way to name one). Errors
// are kept, so that the one that stopped the playback is printed once, with its remedy here.
class TConsoleView final : public Qorva::IPlaybackView {
  public:
    void ShowErrorMessage(const std::string& Text) override { Errors.push_back(Text); }
    void ShowInfoMessage(const std::string& Text) override { std::cout << Text << std::endl; }
    std::optional<std::string> ChooseGameFolder() override { return std::nullopt; }

    // Prints the errors kept, except Shown.
    void PrintErrors(const std::string& Shown = {})
    {
        for (const auto& Text : Errors)
            if (Text != Shown)
                std::cerr << "Error: " << Text << std::endl;
        Errors.clear();
    }
    std::vector<std::string> Errors;
};

// What the command line adds to the program's message: its own way out.
std::string CommandLineRemedy(Qorva::TPlaybackFailure Failure)
{
    using Qorva::TPlaybackFailure;
    switch (Failure) {
    case TPlaybackFailure::NoGame:
        return "Pass --root with the game's folder.";
    case TPlaybackFailure::NoFreePort:
        return "Or pass --port with a free port (0: any).";
    case TPlaybackFailure::NeedsPatch:
        return "Play it once in the desktop program, which patches the replay client.";
    default:
        return {};
    }
}

int RunPlay(const TPlayOptions& Options)
{
    using namespace Qorva;
    TPlaybackSetup Setup(Options.DataDirectory, true);
    TConsoleView View;
    SetPlaybackView(&View);
    struct TTeardown {
        ~TTeardown()
        {
            StopAllReplayServers();
            TServiceManager::SetCondition(ConditionReplayPlaying, false);
            SetReplayServerPorts({});
            SetPlaybackView(nullptr);
        }
    } Teardown;

    if (!Setup.UseGameFolder(Options.RootDirectory))
        return 1;
    if (Options.Port >= 0)
        SetReplayServerPorts({static_cast<uint16_t>(Options.Port)});

    const std::string FileName = std::filesystem::absolute(Options.FileName).string();
    // A replay older than the game is played by the replay client once it is patched to its version.
    TConsolePatcherStart Patcher;
    TPlaybackResult Playback = OpenReplayFile(FileName);
    if (!Playback && Playback.Failure == TPlaybackFailure::None && Patcher.Requested()) {
        const TPatchOutcome Outcome = Patcher.Run();
        if (!Outcome.Success) {
            View.PrintErrors();
            std::cerr << "The replay was not started: "
                      << (Outcome.Aborted ? "the patch of the replay client was aborted." : Outcome.Error)
                      << std::endl;
            return 1;
        }
        Playback = Outcome.Playback;
    }
    View.PrintErrors(Playback.Message);
    if (!Playback) {
        const std::string Remedy = CommandLineRemedy(Playback.Failure);
        std::cerr << "The replay was not started: "
                  << (Playback.Message.empty() ? "the replay client is being patched first"
                                               : Playback.Message)
                  << (Remedy.empty() ? "" : " " + Remedy) << std::endl;
        return 1;
    }
    std::cout << "Game client started (process " << Playback.Process << "); serving until it exits."
              << std::endl;
    // Until the game's log reports that the game loop began, a replay that starts late is
    // announced only up to its first playable chunk; the watch tells the server that moment and
    // stops it when the client exits.
    TPlaybackWatch Watch(Playback);
    const bool Interrupted = WaitForInterrupt([&] { return !Watch.Check(); });
    View.PrintErrors();
    std::cout << (Interrupted ? "Interrupted; stopping the spectator server." : "The game client has exited.")
              << std::endl;
    if (!Watch.Problem().empty()) {
        std::cerr << "The replay was not played: " << Watch.Problem() << std::endl;
        return 1;
    }
    return 0;
}

const bool Registered = RegisterCliCommand([] {
    auto Options = std::make_shared<TPlayOptions>();
    TCliCommand Cmd("play", "Play a replay in the game client, as the desktop program does");
    Cmd.Text("FILE", Options->FileName, "Replay file (.lrf, .rofl, .replay)").Required().ExistingFile();
    Cmd.Text("--data", Options->DataDirectory, "Data folder (settings.ini, logs, replay client)");
    Cmd.Text("--root", Options->RootDirectory, "The game's installation folder (stored once it is valid)");
    Cmd.Number("--port", Options->Port,
               "Serve on this port only, 0 for any free port (default: the first free spectator port)")
        .Range(0, 65535);
    Cmd.Run = [Options] { return RunPlay(*Options); };
    return Cmd;
});

} // namespace
