/*
 * Program-wide environment operations built on the Halix helpers: the padded version string, a
 * restart with administrator rights and the one-shot persisted request for it, the data and replay
 * client folders, the client version list, one-time background jobs, and the crash report throttle
 * with its attachments. Most functions read or write ini settings, either the file passed in or
 * the one from Settings(), so their effects carry over to later starts. CheckPersistedElevation
 * builds on RequireElevation and clears the key it acted on.
 */
#include "Qorva/Utils/General.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/CrashHandler.h"
#include "Halix/Utils/Elevation.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/Resources.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Halix/Utils/UserStore.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/ApplicationHost.h"
#include "Qorva/Utils/Deployment.h"

#include <filesystem>

namespace Qorva {

std::string GetApplicationVersion()
{
    return Halix::PadVersion(ProgramVersion);
}

bool RequireElevation(const std::string& Reason, std::string* Failure)
{
    if (Halix::IsElevated() || Halix::HasSwitch("--e"))
        return false;
    Halix::Log("Elevation required (" + Reason + ")");
    // ShouldRun is cleared before the restart is tried, so it stays cleared even when the restart
    // fails and true is still returned.
    SetShouldRun(false);
    std::string Error;
    // The lambda ends this process once the elevated copy has started; on failure the reason goes
    // to Failure when given, else a message is queued with Halix::Queue.
    if (!Halix::AcquireElevation([] { TerminateApplication(); }, &Error)) {
        Halix::Log("Failed to restart elevated (" + Error + ")");
        if (Failure)
            *Failure = Error;
        else
            Halix::Queue([Text = std::string(ApplicationName) + " needs administrator rights (" + Reason +
                                 ") but could not restart with them: " + Error + "."] { ShowMessage(Text); });
    }
    return true;
}

bool CheckPersistedElevation(Halix::TIniFile& Settings, std::string* Failure)
{
    for (const auto& Name : Settings.ReadSection(SettingKey::ElevationSection)) {
        const Halix::TSettingKey<bool> Key{SettingKey::ElevationSection, Name.c_str(), false};
        if (Halix::ReadSetting(Settings, Key)) {
            // False here means the process is already elevated or has "--e"; the loop then returns
            // at once and the key stays true.
            if (!RequireElevation("persisted " + Name, Failure))
                return false;
            // Asked once: a refused or impossible elevation must not end every later start. The
            // operation that needed the rights asks again when it still lacks them.
            Halix::WriteSetting(Settings, Key, false);
            return true;
        }
    }
    return false;
}

std::string ResolveDataDirectory(const Halix::TUserStore& Store, const std::string& Documents)
{
    const std::string Fallback = Halix::IncludeTrailingSeparator(Documents) + ApplicationName + "/";
    const std::string Value = Store.ReadString("DataPath", "");
    // The counterpart of "a drive letter and at least one folder, on a drive that exists".
    const std::filesystem::path Path(Value);
    if (Value.empty() || !Path.is_absolute())
        return Fallback;
    // With a POSIX path such as "/mnt/store/x", the first element is "/", so It lands on "mnt" and
    // "/mnt" must be an existing folder.
    auto It = Path.begin();
    ++It; // the root "/"
    if (It == Path.end() || It->empty())
        return Fallback;
    std::error_code Error;
    if (!std::filesystem::is_directory(Path.root_path() / *It, Error))
        return Fallback;
    return Halix::IncludeTrailingSeparator(Value);
}

std::string ReadReplayClientDirectory(Halix::TIniFile& Settings, const std::string& DataDirectory)
{
    // The default base and the result both get a trailing separator, so stored values with or
    // without one work.
    return Halix::IncludeTrailingSeparator(
        Halix::ReadSetting(Settings, SettingKey::ReplayClientPath,
                           Halix::IncludeTrailingSeparator(DataDirectory) + "replay client"));
}

void LoadClientVersions(Halix::TIniFile& Settings, const std::string& DataDirectory)
{
    const int32_t Revision = Halix::ReadSetting(Settings, SettingKey::ClientVersions);
    // A newer revision needs the downloaded file; without it the setting drops back to the
    // built-in revision, so later starts stop looking for the file.
    if (Revision > BuiltInClientVersionsRevision)
        if (const auto Text = Halix::ReadTextFile(DataDirectory + "client_ver.txt")) {
            SetClientVersionList(Halix::SplitLines(*Text), Revision);
            return;
        }
    Halix::WriteSetting(Settings, SettingKey::ClientVersions, BuiltInClientVersionsRevision);
    SetClientVersionList(Halix::LoadResourceLines("client_versions"), BuiltInClientVersionsRevision);
}

void RunConditional(const std::string& Section, const std::string& Key, std::function<void()> Procedure)
{
    // The flag is written only after Procedure returns, so a run cut short leaves it false and the
    // job runs again on a later start.
    if (Halix::ReadSetting(Settings(), Halix::TSettingKey<bool>{Section.c_str(), Key.c_str(), false}))
        return;
    Halix::TManagedThread::Spawn(
        [Section, Key, Procedure = std::move(Procedure)] {
            Procedure();
            Halix::WriteSetting(Settings(), Halix::TSettingKey<bool>{Section.c_str(), Key.c_str(), false},
                                true);
        },
        nullptr);
}

bool CrashReportSendAllowed(Halix::TIniFile& Settings, Halix::TDateTime Now)
{
    using namespace std::chrono_literals;
    // The default lies 350 s back, which is at least 300 s, so the first report is allowed.
    const Halix::TDateTime Last = Halix::ReadSetting(Settings, SettingKey::BugreportTime, Now - 350s);
    // A time in the future (a clock set back) must not block reports for good.
    if (Now - Last < 300s && Now - Last >= 0s)
        return false;
    Halix::WriteSetting(Settings, SettingKey::BugreportTime, Now);
    return true;
}

std::vector<TUploadFile> CrashReportAttachments(const std::string& Report, const std::string& SettingsFile)
{
    std::vector<TUploadFile> Files;
    std::error_code Error;
    // A file is kept only when its name is non-empty and it is an existing regular file; the
    // error_code overload reports failures as "missing" instead of throwing.
    for (TUploadFile File :
         {TUploadFile{"bugreport", Report}, TUploadFile{"logfile", Halix::CrashReportLogFile(Report)},
          TUploadFile{"settings", SettingsFile}})
        if (!File.FileName.empty() && std::filesystem::is_regular_file(File.FileName, Error))
            Files.push_back(std::move(File));
    return Files;
}

} // namespace Qorva
