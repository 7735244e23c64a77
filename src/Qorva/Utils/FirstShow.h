#pragma once
// The core's part of the main window's first show: the program version the settings were last
// used with, the system language, the upgrade steps after a newer version starts for the first
// time, and the match database's upkeep (stubs for replay files once the user's account is known,
// the one-time clean-ups, whose keys the database defines). The front end runs them through
// TStartup::FinishStart.
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Signal.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Halix {
class TIniFile;
}

namespace Qorva {

class TDatabase;

namespace SettingKey {
// The version these settings were last used with (before the version that wrote this key: 3.3).
inline const Halix::TSettingKey<std::string> Version{"General", "Version", "3.3"};
// The system's language code at the first start ("de", "ko").
inline const Halix::TSettingKey<std::string> WinLangId{"General", "WinLangId", ""};
} // namespace SettingKey

struct TVersionChange {
    std::string Previous;  // the stored version before this start
    bool Upgraded = false; // Previous is older than this program
    // Started by an update ("--u") from a version older in its first two parts: the change log
    // is worth showing.
    bool ShowChangeLog = false;
};
// Reads [General] Version as the previous version and writes ProgramVersion there.
TVersionChange RecordProgramVersion(Halix::TIniFile& Settings, std::string_view ProgramVersion,
                                    bool AfterUpdate);

// The language code of the system's locale (LC_ALL, LC_MESSAGES, LANG: "de_DE.UTF-8" gives
// "de"); empty for the C and POSIX locales or when none is set.
std::string SystemLanguageCode();
// Writes Code to [General] WinLangId when that key does not exist yet. True when it wrote it.
bool RecordSystemLanguage(Halix::TIniFile& Settings, const std::string& Code);

// After a start of a newer version: log files in LogFolder last written more than 21 days before
// Now are deleted (a file that cannot be deleted stays); coming from before 5.8.0, a stored
// [GameFilter] MaxGPM of 999 becomes 9999. Returns the number of log files deleted.
int32_t RunUpgradeSteps(Halix::TIniFile& Settings, const std::string& Previous, const std::string& LogFolder,
                        std::filesystem::file_time_type Now = std::filesystem::file_time_type::clock::now());

// The database's upkeep: once the user's account is known (ConditionAccountKnown), a managed
// thread adds stubs for the replay files the database lacks; the season and default-name
// clean-ups run once per installation on managed threads. The connection ends the listening.
// Database must outlive the managed threads (they end before the database is closed).
[[nodiscard]] Halix::TConnection StartDatabaseUpkeep(TDatabase& Database);

} // namespace Qorva
