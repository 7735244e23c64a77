#include "Qorva/Utils/FirstShow.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Global.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/DatabaseManager.h"

#include <cstdlib>
#include <system_error>

namespace Qorva {

TVersionChange RecordProgramVersion(Halix::TIniFile& Settings, std::string_view ProgramVersion,
                                    bool AfterUpdate)
{
    TVersionChange Change;
    Change.Previous = Halix::ReadSetting(Settings, SettingKey::Version);
    Halix::WriteSetting(Settings, SettingKey::Version, std::string(ProgramVersion));
    Change.Upgraded = Halix::CompareVersions(Change.Previous, ProgramVersion) < 0;
    Change.ShowChangeLog = AfterUpdate && Halix::CompareVersions(Change.Previous, ProgramVersion, 2) < 0;
    return Change;
}

std::string SystemLanguageCode()
{
    for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* Value = std::getenv(Name);
        if (!Value || !*Value)
            continue;
        const std::string Locale(Value);
        if (Locale == "C" || Locale == "POSIX" || Locale.rfind("C.", 0) == 0)
            return {};
        return Locale.substr(0, Locale.find_first_of("_.@"));
    }
    return {};
}

bool RecordSystemLanguage(Halix::TIniFile& Settings, const std::string& Code)
{
    if (Halix::SettingExists(Settings, SettingKey::WinLangId))
        return false;
    Halix::WriteSetting(Settings, SettingKey::WinLangId, Code);
    return true;
}

int32_t RunUpgradeSteps(Halix::TIniFile& Settings, const std::string& Previous, const std::string& LogFolder,
                        std::filesystem::file_time_type Now)
{
    namespace fs = std::filesystem;
    int32_t Deleted = 0;
    std::error_code Error;
    for (fs::directory_iterator It(LogFolder, Error), End; !Error && It != End; It.increment(Error)) {
        std::error_code FileError;
        if (!It->is_regular_file(FileError))
            continue;
        const auto Written = It->last_write_time(FileError);
        if (FileError || Now - Written <= std::chrono::hours(24 * 21))
            continue;
        if (fs::remove(It->path(), FileError))
            ++Deleted;
    }
    if (Halix::CompareVersions(Previous, "5.8.0") < 0 &&
        Halix::SettingExists(Settings, SettingKey::FilterMaxGPM) &&
        Halix::ReadSetting(Settings, SettingKey::FilterMaxGPM) == 999)
        Halix::WriteSetting(Settings, SettingKey::FilterMaxGPM, 9999);
    return Deleted;
}

Halix::TConnection StartDatabaseUpkeep(TDatabase& Database)
{
    TDatabase* Db = &Database;
    // One thread for both clean-ups: the passes of one database run one after the other.
    const bool Seasons = !Halix::ReadSetting(Settings(), SettingKey::SanitizedSeasons);
    const bool Names = !Halix::ReadSetting(Settings(), SettingKey::SanitizedDefaultNames);
    if (Seasons || Names)
        Halix::TManagedThread::Spawn(
            [Db, Seasons, Names] {
                if (Seasons) {
                    Db->SanitizeSeasonInfo();
                    if (Halix::CurrentThreadTerminated())
                        return;
                    Halix::WriteSetting(Settings(), SettingKey::SanitizedSeasons, true);
                }
                if (Names) {
                    Db->UpdateDefaultNames();
                    if (Halix::CurrentThreadTerminated())
                        return;
                    Halix::WriteSetting(Settings(), SettingKey::SanitizedDefaultNames, true);
                }
            },
            nullptr);
    return TServiceManager::AddConditionListener(
        ConditionAccountKnown,
        [Db] { Halix::TManagedThread::Spawn([Db] { Db->AddStubsForReplays(); }, nullptr); },
        TConditionListenerSubscriptionType::Active, false);
}

} // namespace Qorva
