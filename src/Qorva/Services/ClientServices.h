#pragma once
// The services that follow the League client and what the user set up around the game: whether
// the client runs and how to reach its API, who is logged in, pending file deletions, newer
// releases, the window-mode and client-unload notices, the daily item refresh, and the game's
// crash uploader while a replay plays. The game itself is followed by TGameRunningService
// (GameRunningService.h), which derives from the process base declared here.
//
// Threads: TLCUClientRunningService and TBugsplatRunningService run on the main thread;
// TLoLSettingsService on a worker, reaching the notice bar through synchronized calls.
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Processes.h"
#include "Qorva/Services/Base.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Qorva {

namespace SettingKey {
// Files to delete once they can be, "|" between them (a file in use is retried at the next start).
inline const Halix::TSettingKey<std::string> DeleteFiles{"General", "DeleteFiles", ""};
// The user's summoner name as last known.
inline const Halix::TSettingKey<std::string> SummonerName{"General", "SummonerName", ""};
} // namespace SettingKey

// A service that watches one process of the game (the game client, the League client).
class TLoLProcessRunningService : public TService {
  public:
    // Name: "Game" or "LCU Client", the key of [Elevation] and the reason of a restart.
    TLoLProcessRunningService(std::string Name, std::string ProcessName);

    // The process's path reveals the game's root (when FValidateRoot); its elevation is stored
    // as [Elevation] <Name>, and an elevated process restarts this program elevated, since a
    // program without those rights cannot read it. Any thread.
    virtual void ValidateRootFolder();

    // The watched process as found at the last run.
    Halix::TProcessInfo ProcessInfo() const;

  protected:
    // Looks for the process and stores what was found.
    Halix::TProcessInfo FindWatchedProcess();
    // The name looked for; the game's service asks the installation.
    virtual std::string WatchedProcessName() const { return FProcessName; }

    std::string FName;
    std::atomic<bool> FValidateRoot{true};

  private:
    std::string FProcessName;
    mutable std::mutex FLock; // guards FProcessInfo
    Halix::TProcessInfo FProcessInfo;
};

// The League client's UI process: the client conditions and LCUInfo's running and login state.
// Main thread, every 2 s.
class TLCUClientRunningService final : public TLoLProcessRunningService {
  public:
    explicit TLCUClientRunningService(std::string ProcessName = "LeagueClientUx");
    ~TLCUClientRunningService() override;
    void PerformTask() override;
    // The client's command line into LCUInfo's port and password (a listener of the client
    // showing up; public for tests).
    void ReadClientCommandLine();

  private:
    Halix::TConnection FValidateListener;
    Halix::TConnection FCommandLineListener;
};

// The user's account as the League client, the settings and the current account tell it.
// Worker threads (the settings service, the game running service).
void UpdateUserAccount();
// Forgets the client session the login was last evaluated for (tests; a new start).
void ResetUserAccountState();

// Housekeeping around the installation, every 10 s on a worker once the root and the client
// are known.
class TLoLSettingsService final : public TService {
  public:
    TLoLSettingsService();
    void PerformTask() override;

    // Deletes what [General] DeleteFiles lists, last entry first; what could not be deleted stays
    // listed. Any thread.
    static void ProcessPendingDeletions();
    // The window-mode and client-unload checks (main thread).
    static void CheckNotices();

  private:
    std::atomic<bool> FRunOnce{false};
};

// While a replay plays: the game's crash uploader showing up means the replay crashed the game;
// the user is told and the watch ends. Main thread, every second.
class TBugsplatRunningService final : public TService {
  public:
    explicit TBugsplatRunningService(std::string ProcessName = "BsSndRpt");
    void PerformTask() override;

  private:
    std::string FProcessName;
    Halix::TProcessInfo FProcessInfo; // main thread
};

} // namespace Qorva
