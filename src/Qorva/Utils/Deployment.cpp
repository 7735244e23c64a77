#include "Qorva/Utils/Deployment.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"

#include <cctype>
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
    std::lock_guard Lock(GLock);
    GValues = std::move(Values);
}

std::string DeploymentEnvironmentName(std::string_view Key)
{
    std::string Name = "QUILLANE2_";
    for (const char C : Key)
        Name += std::isalnum(static_cast<unsigned char>(C))
                    ? static_cast<char>(std::toupper(static_cast<unsigned char>(C)))
                    : '_';
    return Name;
}

std::string DeploymentValue(std::string_view Key)
{
    // The environment is read at each lookup, so that any key (also the per-region ones) can be
    // set there, and it wins over the files.
    if (const char* Env = std::getenv(DeploymentEnvironmentName(Key).c_str()))
        return Env;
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
