#include "Qorva/Utils/Deployment.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace Qorva {

namespace {
constexpr const char* FileName = "quillane2.conf";

std::mutex GLock;
std::map<std::string, std::string, std::less<>> GValues;
std::set<std::string, std::less<>> GLoggedUnconfigured;

const char* const KnownKeys[] = {
    DeploymentKey::MakerServiceURL, DeploymentKey::MakerWebsite,   DeploymentKey::PasteServiceURL,
    DeploymentKey::PasteMirrorURL,  DeploymentKey::PasteConfigId,  DeploymentKey::PasteStreamsId,
    DeploymentKey::PasteBadgesId,   DeploymentKey::CounterURL,     DeploymentKey::CounterGameId,
    DeploymentKey::CounterMonthlyId, DeploymentKey::SupportEmail,  DeploymentKey::CrashReportEmail,
    DeploymentKey::S3BucketName,    DeploymentKey::S3AccessKeyId,  DeploymentKey::S3SecretKey,
    DeploymentKey::RiotApiKey,      DeploymentKey::TwitchClientId};

void ReadFileInto(const std::string& Path, std::map<std::string, std::string, std::less<>>& Values)
{
    auto Text = Halix::ReadTextFile(Path);
    if (!Text)
        return;
    for (const auto& Raw : Halix::SplitLines(*Text)) {
        const std::string Line = Halix::Trim(Raw);
        if (Line.empty() || Line[0] == '#' || Line[0] == ';')
            continue;
        const size_t Eq = Line.find('=');
        if (Eq == std::string::npos)
            continue;
        Values[Halix::Trim(Line.substr(0, Eq))] = Halix::Trim(Line.substr(Eq + 1));
    }
}
} // namespace

void LoadDeploymentSettings(const std::string& AppDirectory, const std::string& DataDirectory)
{
    std::map<std::string, std::string, std::less<>> Values;
    if (!AppDirectory.empty())
        ReadFileInto(Halix::IncludeTrailingSeparator(AppDirectory) + FileName, Values);
    if (!DataDirectory.empty())
        ReadFileInto(Halix::IncludeTrailingSeparator(DataDirectory) + FileName, Values);
    std::set<std::string> Keys(std::begin(KnownKeys), std::end(KnownKeys));
    for (const auto& [Key, Value] : Values)
        Keys.insert(Key);
    for (const auto& Key : Keys)
        if (const char* Env = std::getenv(("QUILLANE2_" + Halix::UpperCase(Key)).c_str()))
            Values[Key] = Env;
    std::lock_guard Lock(GLock);
    GValues = std::move(Values);
}

std::string DeploymentValue(std::string_view Key)
{
    std::lock_guard Lock(GLock);
    auto It = GValues.find(Key);
    return It == GValues.end() ? std::string() : It->second;
}

void SetDeploymentValue(std::string_view Key, std::string_view Value)
{
    std::lock_guard Lock(GLock);
    GValues[std::string(Key)] = std::string(Value);
}

void ClearDeploymentSettings()
{
    std::lock_guard Lock(GLock);
    GValues.clear();
    GLoggedUnconfigured.clear();
}

bool IsDeploymentSecret(std::string_view Key)
{
    return Halix::ContainsText(Key, "key") || Halix::ContainsText(Key, "secret") ||
           Halix::ContainsText(Key, "password") || Halix::ContainsText(Key, "token") ||
           Halix::SameText(Key, DeploymentKey::TwitchClientId);
}

void LogUnconfiguredOnce(std::string_view Feature, std::string_view Key)
{
    {
        std::lock_guard Lock(GLock);
        if (!GLoggedUnconfigured.emplace(Key).second)
            return;
    }
    Halix::Log(std::string(Feature) + ": not configured (" + std::string(Key) + " is empty)");
}

} // namespace Qorva
