#pragma once
// The start-up sequence and the ordered shutdown of the desktop program, without its windows:
// the front end (src/Quillane2.cpp) calls Start, creates its windows and runs its loop when
// ShouldRun() holds, calls FinishStart once the main window shows, Terminate when asked to quit
// and Shutdown after its loop. Main thread throughout.
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Signal.h"
#include "Qorva/Utils/StartupSteps.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Halix {
class TIniFile;
class TInstanceLock;
class TInstanceServer;
class TLogFile;
} // namespace Halix

namespace Qorva {

namespace SettingKey {
// Default: the data folder + "replays".
inline const Halix::TSettingKey<std::string> ReplayPath{"Replays", "ReplayPath", ""};
inline const Halix::TSettingKey<bool> WizardShown{"General", "WizardShown", false};
// A translation file; when set it wins over Language.
inline const Halix::TSettingKey<std::string> LanguageFile{"General", "LanguageFile", ""};
inline const Halix::TSettingKey<int32_t> Language{"General", "Language", 0};
} // namespace SettingKey

// The named lock that marks the running main instance.
inline constexpr const char* InstanceLockName = "QorvaRunning";
// The lock in the data folder itself ("<data>.Quillane2.lock"): whatever the user or rights of
// two instances, only one works on a data folder.
inline constexpr const char* DataLockName = ".Quillane2";

struct TStartupOptions {
    // The process's arguments, the executable path first.
    std::vector<std::string> Args;
    // Folder of the executable; empty for the running executable's.
    std::string AppDirectory;
    // Where the lock and the hand-over socket live; empty for the user's runtime folder.
    std::string RuntimeFolder;
    // Where the per-user store lives; empty for the user's configuration folder.
    std::string UserStoreFolder;
    // The Documents folder; empty for the user's.
    std::string DocumentsFolder;
    // Files the program cannot run without, relative to AppDirectory.
    std::vector<std::string> RequiredFiles;
    // The single-instance check: attempts and the wait between them. The wait can be shortened
    // with the environment variable QUILLANE2_HANDOVER_INTERVAL_MS (tests do).
    int32_t HandOverAttempts = 11;
    int32_t HandOverIntervalMs = 2000;
};

// The wait between two single-instance attempts: Default, or the environment's override.
int32_t HandOverInterval(int32_t Default);

// The answer to "--help" or "--version" among Args (the executable first), for stdout; none
// when neither is there. Needs nothing set up, no window and no display.
std::optional<std::string> CommandLineAnswer(const std::vector<std::string>& Args);

// A replay file or "quillane2:" link given on the command line or handed over by a second start
// (main thread) without a window: a replay file is played; a link is only logged.
void OpenHandedArgument(const std::string& Argument);

class TStartup {
  public:
    TStartup();
    ~TStartup(); // runs Shutdown when it has not run
    TStartup(const TStartup&) = delete;
    TStartup& operator=(const TStartup&) = delete;

    // Runs the start-up steps up to the windows. Returns ShouldRun().
    bool Start(const TStartupOptions& Options);
    // After the main window first shows: opens the replay file or link given on the command line,
    // offers crash reports of earlier runs, records the version, runs the upgrade steps, starts
    // the database upkeep and the services. Nothing once Terminate has run.
    void FinishStart();
    // The termination handler: stops the helper program, hides the windows, then stops the
    // services and the managed threads.
    void Terminate();
    // The shutdown steps after the loop, ending with the log line "Application terminated".
    void Shutdown();

    // The process's exit status: 0, or 1 when the start failed. The reason has then been
    // logged (when there is a log), written to stderr and shown to the user.
    int ExitCode() const { return FExitCode; }
    Halix::TLogFile* LogFile() const { return FLog.get(); }

  private:
    void EnvironmentStep(const TStartupOptions& Options);
    // The environment step's teardown: the hand-over listener, the locks, settings and log.
    void CloseEnvironment();
    bool SingleInstanceCheck(const TStartupOptions& Options);
    void MainProcessStep();
    void OfferCrashReport(const std::string& Report);
    void OpenLog();
    // Ends the start with exit status 1 after telling why.
    void Fail(const std::string& Text);
    // A problem the start goes on with: logged (now or once the log exists) and shown.
    void Warn(const std::string& Text);

    TStartupSequence FSteps;
    std::unique_ptr<Halix::TInstanceLock> FLock;
    std::unique_ptr<Halix::TInstanceLock> FDataLock;
    std::unique_ptr<Halix::TInstanceServer> FServer;
    std::unique_ptr<Halix::TLogFile> FLog;
    std::unique_ptr<Halix::TIniFile> FSettings;
    std::vector<std::string> FUnloggedWarnings; // found before the log existed
    Halix::TScopedConnection FDatabaseUpkeep;   // replay stubs once the account is known
    int FExitCode = 0;
    bool FTerminated = false;
    bool FShutDown = false;
};

} // namespace Qorva
