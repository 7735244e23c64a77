// quillane2-cli play FILE [--data DIR] [--root DIR] [--port N]
// Plays a replay as the desktop program does when it is given one, without a window: the
// replay is served and the game client started against it; the command serves until that
// game process has exited (or Ctrl-C).
#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/UserFolders.h"
#include "Halix/Utils/UserStore.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Replays/PlaybackWatch.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/General.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLSettings.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

struct TPlayOptions {
    std::string FileName;
    std::string DataDirectory; // empty: the desktop program's data folder
    std::string RootDirectory; // empty: the stored or detected game installation
    int32_t Port = 0;
};

class TConsoleView final : public Qorva::IPlaybackView {
public:
    void ShowErrorMessage(const std::string& Text) override { std::cerr << "Error: " << Text << std::endl; }
    void ShowInfoMessage(const std::string& Text) override { std::cout << Text << std::endl; }
};

int RunPlay(const TPlayOptions& Options)
{
    using namespace Qorva;
    std::string Data = Options.DataDirectory;
    if (Data.empty())
        Data = ResolveDataDirectory(Halix::TUserStore("Software\\Brindlecote\\Quillane2"), Halix::DocumentsFolder());
    Data = Halix::IncludeTrailingSeparator(std::filesystem::absolute(Data).string());
    Halix::ForceDirectories(Data);
    SetDataDirectory(Data);
    Halix::TIniFile Store(Data + "settings.ini");
    SetSettings(&Store);
    Halix::TLogFile Log(Data, ApplicationName);
    Halix::SetProgramLog(&Log);
    Halix::LoadLanguage(0);
    TConsoleView View;
    SetPlaybackView(&View);
    struct TTeardown {
        ~TTeardown()
        {
            StopAllReplayServers();
            TServiceManager::SetCondition(ConditionReplayPlaying, false);
            SetPlaybackView(nullptr);
            Halix::SetProgramLog(nullptr);
            SetSettings(nullptr);
        }
    } Teardown;

    SetRootDirectory(Options.RootDirectory.empty() ? GetRootDirectory() : Options.RootDirectory);
    if (RootDirectory().empty() || GamePaths().GameExecutable.empty())
        std::cerr << "No game installation found; use --root" << std::endl;
    if (Options.Port > 0)
        SetReplayServerPorts({static_cast<uint16_t>(Options.Port)});

    const std::string FileName = std::filesystem::absolute(Options.FileName).string();
    const int32_t Process = OpenReplayFile(FileName);
    if (Process == 0) {
        std::cerr << "The replay was not started: " << FileName << std::endl;
        return 1;
    }
    std::cout << "Game client started (process " << Process << "); serving until it exits." << std::endl;
    // Until the game's log reports that the game loop began, a replay that starts late is
    // announced only up to its first playable chunk; the watch tells the server that moment and
    // stops it when the client exits.
    TPlaybackWatch Watch(Process, ReplayGameIdOf(FileName));
    const bool Interrupted = WaitForInterrupt([&] { return !Watch.Check(); });
    std::cout << (Interrupted ? "Interrupted; stopping the spectator server." : "The game client has exited.")
              << std::endl;
    return 0;
}

const bool Registered = RegisterCliCommand([](CLI::App& App) {
    auto Options = std::make_shared<TPlayOptions>();
    auto* Cmd = App.add_subcommand("play", "Play a replay in the game client, as the desktop program does");
    Cmd->add_option("FILE", Options->FileName, "Replay file (.lrf, .rofl, .replay)")->required()->check(CLI::ExistingFile);
    Cmd->add_option("--data", Options->DataDirectory, "Data folder (settings.ini, logs, replay client)");
    Cmd->add_option("--root", Options->RootDirectory, "The game's installation folder");
    Cmd->add_option("--port", Options->Port, "Serve on this port only (default: first free of 8082-8086)")
        ->check(CLI::Range(1, 65535));
    Cmd->callback([Options] { SetCliExitCode(RunPlay(*Options)); });
});

} // namespace
