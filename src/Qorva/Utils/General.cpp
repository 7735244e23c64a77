#include "Qorva/Utils/General.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/CrashHandler.h"
#include "Halix/Utils/Elevation.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Resources.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Halix/Utils/UserStore.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/ApplicationHost.h"

#include <filesystem>

namespace Qorva {

std::string GetApplicationVersion() { return Halix::PadVersion(ProgramVersion); }

bool RequireElevation(const std::string& Reason)
{
    if (Halix::IsElevated() || Halix::HasSwitch("--e"))
        return false;
    Halix::Log("Elevation required (" + Reason + ")");
    SetShouldRun(false);
    if (!Halix::AcquireElevation([] { TerminateApplication(); }))
        Halix::Log("Failed to restart elevated (no pkexec, or already tried)");
    return true;
}

bool CheckPersistedElevation(Halix::TIniFile& Settings)
{
    for (const auto& Key : Settings.ReadSection("Elevation"))
        if (Settings.ReadBool("Elevation", Key, false))
            return RequireElevation("persisted " + Key);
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
    auto It = Path.begin();
    ++It; // the root "/"
    if (It == Path.end() || It->empty())
        return Fallback;
    std::error_code Error;
    if (!std::filesystem::is_directory(Path.root_path() / *It, Error))
        return Fallback;
    return Halix::IncludeTrailingSeparator(Value);
}

void LoadClientVersions(Halix::TIniFile& Settings, const std::string& DataDirectory)
{
    const int32_t Revision = Settings.ReadInteger("General", "ClientVersions", BuiltInClientVersionsRevision);
    if (Revision > BuiltInClientVersionsRevision)
        if (const auto Text = Halix::ReadTextFile(DataDirectory + "client_ver.txt")) {
            SetClientVersionList(Halix::SplitLines(*Text), Revision);
            return;
        }
    Settings.WriteInteger("General", "ClientVersions", BuiltInClientVersionsRevision);
    SetClientVersionList(Halix::LoadResourceLines("client_versions"), BuiltInClientVersionsRevision);
}

void RunConditional(const std::string& Section, const std::string& Key, std::function<void()> Procedure)
{
    if (Settings().ReadBool(Section, Key, false))
        return;
    Halix::TManagedThread::Spawn(
        [Section, Key, Procedure = std::move(Procedure)] {
            Procedure();
            Settings().WriteBool(Section, Key, true);
        },
        nullptr);
}

bool CrashReportSendAllowed(Halix::TIniFile& Settings, Halix::TDateTime Now)
{
    using namespace std::chrono_literals;
    const Halix::TDateTime Last = Settings.ReadDateTime("General", "BugreportTime", Now - 350s);
    // A time in the future (a clock set back) must not block reports for good.
    if (Now - Last < 300s && Now - Last >= 0s)
        return false;
    Settings.WriteDateTime("General", "BugreportTime", Now);
    return true;
}

std::vector<std::string> CrashReportAttachments(const std::string& Report, const std::string& SettingsFile)
{
    std::vector<std::string> Files;
    std::error_code Error;
    for (const std::string& File : {Report, Halix::CrashReportLogFile(Report), SettingsFile})
        if (!File.empty() && std::filesystem::is_regular_file(File, Error))
            Files.push_back(File);
    return Files;
}

} // namespace Qorva
