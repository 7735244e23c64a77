#pragma once
// The program-wide identity and environment: folders, start-up flags, the settings store and
// the client version list. Start-up fills these before any service or window exists; afterwards
// any thread may read them. The few that change at run time (the replay folders, set by the
// settings pages; the client version list, replaced by the remote configuration) are guarded.
#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Signal.h"
#include "Qorva/Classes/Account.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Qorva {

inline constexpr const char* ApplicationName = "Quillane2";
// Compared by the update check and sent in the user agent.
inline constexpr const char* ProgramVersion = QUILLANE_PROGRAM_VERSION;
// Shown to the user.
inline constexpr const char* DisplayVersion = QUILLANE_DISPLAY_VERSION;

// "Quillane2 (v2.9.0)", the main window's title.
std::string MainWindowTitle();

// ---- The settings store ("settings.ini" in the data folder) ----

// The program-wide settings store. Start-up installs the store it owns; tests install their own
// (TScopedSettings). Calling it while none is installed is a programming error and throws
// std::logic_error, so that a unit that reads settings too early fails loudly in its tests.
Halix::TIniFile& Settings();
bool HasSettings();
// Installs Store (not owned; nullptr removes it) and returns the one installed before.
Halix::TIniFile* SetSettings(Halix::TIniFile* Store);

// Owns a store over FileName and installs it for the scope's lifetime (tests, the CLI).
class TScopedSettings {
  public:
    explicit TScopedSettings(const std::string& FileName)
        : FStore(std::make_unique<Halix::TIniFile>(FileName)), FPrevious(SetSettings(FStore.get()))
    {
    }
    ~TScopedSettings() { SetSettings(FPrevious); }
    TScopedSettings(const TScopedSettings&) = delete;
    TScopedSettings& operator=(const TScopedSettings&) = delete;
    Halix::TIniFile& Store() { return *FStore; }

  private:
    std::unique_ptr<Halix::TIniFile> FStore;
    Halix::TIniFile* FPrevious;
};

// ---- Folders; each ends with a path separator ----

std::string AppDirectory();          // folder of the running executable
std::string DataDirectory();         // the user's data folder
std::string ReplayDirectory();       // [Replays] ReplayPath, default DataDirectory + "replays"
std::string ReplayClientDirectory(); // [Replays] ReplayClientPath, default DataDirectory + "replay client"
std::string HelperExecutable();      // AppDirectory + "quillane_helper.exe"
void SetAppDirectory(const std::string& Folder);
void SetDataDirectory(const std::string& Folder);
void SetReplayDirectory(const std::string& Folder);
void SetReplayClientDirectory(const std::string& Folder);
void SetHelperExecutable(const std::string& FileName);

// ---- Start-up flags ----

// The windows are created and the message loop runs only when true. RequireElevation clears it
// at run time when it restarts the program elevated.
bool ShouldRun();
void SetShouldRun(bool Value);
// Every start-up step after the environment step creates nothing: a browser sub-process, a
// second instance that handed over its argument, an aborted start.
bool SkipInitialization();
void SetSkipInitialization(bool Value);
// No embedded browser engine in this build.
bool CefAvailable();
// The injection helper needs the Windows .NET runtime; never available on Linux.
bool DotNetAvailable();
// The UI's screen scale; 1 when unknown.
float ScreenScale();
void SetScreenScale(float Value);
// Not [General] WizardShown: the first-run wizard is shown.
bool ShowWizard();
void SetShowWizard(bool Value);
// The match database was created from the built-in template at this start.
bool DatabaseCreated();
void SetDatabaseCreated(bool Value);

// ---- Client version list ----

// The game-version table read by the game installation and the patcher and replaced by the
// remote configuration. Readers take a copy; a writer replaces list and revision together.
inline constexpr int32_t BuiltInClientVersionsRevision = 48;
namespace SettingKey {
// The revision of the list in use; above the built-in one the list is "client_ver.txt".
inline const Halix::TSettingKey<int32_t> ClientVersions{"General", "ClientVersions",
                                                        BuiltInClientVersionsRevision};
} // namespace SettingKey
std::vector<std::string> ClientVersionList();
int32_t ClientVersionsRevision();
// Replaces list and revision, then calls the listeners (on the calling thread, lock released).
void SetClientVersionList(std::vector<std::string> Lines, int32_t Revision);
// Called after each replacement of the list, until the connection is disconnected (the
// patcher re-reads its locales).
[[nodiscard]] Halix::TConnection AddClientVersionListListener(std::function<void()> Listener);
// Held by code that must read or change the list together with something else. The accessors
// above take it themselves: do not call them while holding it.
std::mutex& ClientVersionLock();
// (The badge lists' lock is BadgeLock() of Qorva/Classes/Account.h.)

// ---- The user's account ----

// The user's account: empty name, region "na", id 0 until the League client tells us who plays.
// Any thread: readers get a copy (its OnUpdate is empty), writers replace it under a lock.
TAccount DefaultAccount();
// Name, id and region of Account (as TAccount::Assign); when the name or the id changed, the
// listener set by SetDefaultAccountOnUpdate runs afterwards on the calling thread, lock released.
void SetDefaultAccount(const TAccount& Account);
// The listener of changes to DefaultAccount (start-up wires the replays' copy); may be empty.
void SetDefaultAccountOnUpdate(std::function<void()> Listener);

// The account whose game the user started to spectate; empty name, region "EUW", id 0 when none.
// Any thread, as DefaultAccount.
TAccount SpectatedAccount();
void SetSpectatedAccount(const TAccount& Account);
// Back to the empty account (when a game ends).
void ResetSpectatedAccount();

// Clears every value above (tests, and the last shutdown step).
void ResetEnvironment();

} // namespace Qorva
