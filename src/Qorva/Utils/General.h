#pragma once
// Program-wide operations of the environment: the version, elevation on demand, the data folder,
// the client version list, one-time jobs and the crash report throttle.
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/DateTime.h"
#include "Qorva/Utils/MakerServices.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Halix {
class TIniFile;
class TUserStore;
} // namespace Halix

namespace Qorva {

namespace SettingKey {
// Keys set to true here ask the next start for administrator rights (see CheckPersistedElevation).
inline constexpr const char* ElevationSection = "Elevation";
// Default: the data folder + "replay client".
inline const Halix::TSettingKey<std::string> ReplayClientPath{"Replays", "ReplayClientPath", ""};
// When the last crash report was sent. Default: long enough ago.
inline const Halix::TSettingKey<Halix::TDateTime> BugreportTime{"General", "BugreportTime", {}};
} // namespace SettingKey

// The registry key that the per-user store stands for.
inline constexpr const char* UserStoreKey = "Software\\Brindlecote\\Quillane2";

// The running program's version as four numbers ("5.9.0.0"), from the build's version.
std::string GetApplicationVersion();

// When the own process is not elevated and "--e" is not among the arguments: logs "Elevation
// required (" + Reason + ")", clears ShouldRun, restarts the program elevated (terminating this
// one once that started) and returns true. Otherwise false. When the restart cannot be started
// the reason is logged and put in Failure, or, without one, shown to the user.
bool RequireElevation(const std::string& Reason, std::string* Failure = nullptr);
// At the first true key of [Elevation] (in file order) calls RequireElevation("persisted " +
// key); when that asked for the restart, the key is cleared and true returned. False when no
// key is true or the process already has the rights.
bool CheckPersistedElevation(Halix::TIniFile& Settings, std::string* Failure = nullptr);

// The data folder: the store's "DataPath" when it is an absolute path whose top folder exists,
// else Documents + "Quillane2/". Ends with a separator.
std::string ResolveDataDirectory(const Halix::TUserStore& Store, const std::string& Documents);

// The replay client's folder: [Replays] ReplayClientPath, default DataDirectory + "replay
// client", with a trailing separator. Every front end that plays replays sets it from here.
std::string ReadReplayClientDirectory(Halix::TIniFile& Settings, const std::string& DataDirectory);

// Loads the client version list: [General] ClientVersions (default 48); above 48 with a
// DataDirectory + "client_ver.txt" the file's lines are used, otherwise the revision and the
// setting become 48 and the list is the built-in resource "client_versions".
void LoadClientVersions(Halix::TIniFile& Settings, const std::string& DataDirectory);

// When the Boolean [Section] Key is false, runs Procedure once on a managed thread and then
// writes [Section] Key = true (on that thread).
void RunConditional(const std::string& Section, const std::string& Key, std::function<void()> Procedure);

// The throttle of sending crash reports: false when [General] BugreportTime (default Now minus
// 350 s) lies less than 300 s before Now; otherwise writes Now there and returns true.
bool CrashReportSendAllowed(Halix::TIniFile& Settings, Halix::TDateTime Now);
// The files a crash report is sent with and their fields: the report ("bugreport"), the log of
// the crashed run ("logfile") and the settings ("settings"), each only when it exists.
std::vector<TUploadFile> CrashReportAttachments(const std::string& Report, const std::string& SettingsFile);

} // namespace Qorva
