#include "Qorva/Utils/LoLSettings.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Classes/YAMLFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/PEVersion.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/LoL.h"

#include <filesystem>
#include <optional>

namespace Qorva {

namespace fs = std::filesystem;

namespace {

struct TFoundLog {
    fs::path File;
    fs::file_time_type Time;
};

// The newest "*r3dlog.txt" below Folder (sub-folders included).
std::optional<TFoundLog> NewestLog(const fs::path& Folder)
{
    std::optional<TFoundLog> Best;
    std::error_code Ec;
    for (fs::recursive_directory_iterator It(Folder, fs::directory_options::skip_permission_denied, Ec), End;
         !Ec && It != End; It.increment(Ec)) {
        std::error_code E2;
        if (!It->is_regular_file(E2) || !Halix::EndsText("r3dlog.txt", It->path().filename().string()))
            continue;
        const auto Time = It->last_write_time(E2);
        if (!E2 && (!Best || Time > Best->Time))
            Best = TFoundLog{It->path(), Time};
    }
    return Best;
}

} // namespace

std::string GetInstalledClientVersion()
{
    return Halix::FileVersionText(GamePaths().GameExecutable);
}

std::string GetGameLocale()
{
    const auto Text = Halix::ReadTextFile(GamePaths().LocaleFile);
    if (!Text)
        return {};
    std::string Locale = Halix::Trim(Halix::ReplaceAll(Halix::ReplaceAll(*Text, "locale", ""), "=", ""));
    const size_t Underscore = Locale.find('_');
    if (Underscore != std::string::npos)
        Locale = Locale.substr(0, Underscore) + Halix::UpperCase(Locale.substr(Underscore));
    return Locale;
}

std::string GetLCURegion()
{
    return Halix::TYAMLFile(GamePaths().LCU.ClientSettings).GetProperty("install.globals.region", "euw");
}

std::string ReadGameConfig(const std::string& Section, const std::string& Key, const std::string& Default)
{
    const std::string File = GamePaths().GameConfigFile;
    if (File.empty())
        return Default;
    return Halix::TIniFile(File).ReadString(Section, Key, Default);
}

void WriteGameConfig(const std::string& Section, const std::string& Key, const std::string& Value)
{
    const std::string File = GamePaths().GameConfigFile;
    try {
        if (!File.empty())
            Halix::TIniFile(File).WriteString(Section, Key, Value);
    } catch (const std::exception& E) {
        // The game keeps its file open and rewrites it itself; a lost write is harmless.
        Halix::Log("Cannot write " + Key + " to " + File + " (" + E.what() + ")");
    }
}

std::string GetLCUPreference(const std::string& Key, const std::string& Default)
{
    return Halix::TYAMLFile(GamePaths().LCU.LocalSettings).GetProperty(Key, Default);
}

void SetLCUPreference(const std::string& Key, const std::string& Value)
{
    Halix::TYAMLFile(GamePaths().LCU.LocalSettings).SetProperty(Key, Value);
}

std::string FindGameLog(bool UseReplayClient)
{
    std::string R3dLogs, GameLogs;
    if (UseReplayClient) {
        // The replay client is one flat folder holding the game's executable (the patcher builds
        // it so from either layout), and the game writes its logs beside itself: the "Logs"
        // folder of the replay client, whatever the installed game's layout.
        const std::string Client = ReplayClientDirectory();
        if (!Client.empty()) {
            R3dLogs = (fs::path(Client) / "Logs" / "Game - R3d Logs").string();
            GameLogs = (fs::path(Client) / "Logs" / "GameLogs").string();
        }
    } else {
        const TGamePaths P = GamePaths();
        R3dLogs = P.R3dLogDirectory;
        GameLogs = P.GameLogDirectory;
    }
    const auto A = R3dLogs.empty() ? std::nullopt : NewestLog(R3dLogs);
    const auto B = GameLogs.empty() ? std::nullopt : NewestLog(GameLogs);
    std::string Result;
    if (A && (!B || A->Time > B->Time))
        Result = A->File.string();
    else if (B)
        Result = B->File.string();
    Halix::Log("LogFileName: " + Result);
    return Result;
}

bool WriteItemSet(const Halix::TJson& ItemSet, int32_t ChampionId)
{
    std::string Folder = InternalName(ChampionByKey(ChampionId));
    if (!Folder.empty())
        Folder[0] = Halix::UpperCase(Folder.substr(0, 1))[0];
    const std::string Champions = GamePaths().ChampionsDirectory;
    if (Champions.empty() || Folder.empty())
        return false;
    const fs::path Recommended = fs::path(Champions) / Folder / "Recommended";
    std::error_code Ec;
    fs::create_directories(Recommended, Ec);
    for (int32_t N = 1; N < 100000; ++N) {
        const fs::path File = Recommended / ("RIOT_ItemSet_" + std::to_string(N) + ".json");
        if (fs::exists(File, Ec))
            continue;
        return Halix::WriteFileAtomically(File, ItemSet.dump());
    }
    return false;
}

} // namespace Qorva
