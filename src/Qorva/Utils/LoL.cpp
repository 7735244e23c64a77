#include "Qorva/Utils/LoL.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Elevation.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/UserFolders.h"
#include "Halix/Utils/WinePrefixes.h"
#include "Qorva/Global.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/General.h"
#include "Qorva/Utils/StartupSteps.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

namespace Qorva {

namespace fs = std::filesystem;

namespace {

std::shared_mutex PathsLock;
TGamePaths Paths;
Halix::TSignal<> RootDirectoryChanged;

// The known install folders below a drive's root (and below its program folders).
const char* const InstallFolders[] = {
    "Riot Games/League of Legends/",
    "GarenaLoLTW/GameData/Apps/LoLTW/",
    "GarenaLoLLCUTW/GameData/Apps/LoLLCUTW/",
    "GarenaLoLPH/GameData/Apps/LoLPH/",
    "GarenaLoLLCUPH/GameData/Apps/LoLLCUPH/",
    "GarenaLoL/GameData/Apps/LoL/",
    "GarenaLoLLCU/GameData/Apps/LoLLCU/",
    "GarenaLoLTW/GameData/Apps/LoLTH/",
    "GarenaLoLLCUTW/GameData/Apps/LoLLCUTH/",
    "GarenaLoLVN/GameData/Apps/LoLVN/",
    "GarenaLoLLCUVN/GameData/Apps/LoLLCUVN/",
    "GarenaLoLID/GameData/Apps/LoLID/",
    "GarenaLoLLCUID/GameData/Apps/LoLLCUID/",
    "\xE8\x85\xBE\xE8\xAE\xAF\xE6\xB8\xB8\xE6\x88\x8F/\xE8\x8B\xB1\xE9\x9B\x84\xE8\x81\x94\xE7\x9B\x9F/",
    // The same folder name as a Chinese system's code page shows it to a Latin one.
    "\xC3\x93\xC2\xA2\xC3\x90\xC3\x9B\xC3\x81\xC2\xAA\xC3\x83\xC3\x8B/",
};
const char* const ProgramFolders[] = {"", "Program Files/", "Program Files (x86)/"};

bool Exists(const fs::path& P)
{
    std::error_code Ec;
    return fs::exists(P, Ec);
}

bool IsFolder(const fs::path& P)
{
    std::error_code Ec;
    return fs::is_directory(P, Ec);
}

std::string WithSeparator(const std::string& Dir)
{
    return Dir.empty() ? Dir : Halix::IncludeTrailingSeparator(Dir);
}

std::string Join(const std::string& Folder, std::string_view Relative)
{
    return (fs::path(Folder) / fs::path(std::string(Relative))).string();
}

std::string GarenaClientVersion(const std::string& Root)
{
    if (const auto Text = Halix::ReadTextFile(fs::path(Root) / "lollcu.version"))
        return Halix::Trim(*Text);
    return "garena";
}

bool IsGarenaRoot(const std::string& Root)
{
    return Exists(fs::path(Root) / "TCLS") || Exists(fs::path(Root) / "lol.version") ||
           Exists(fs::path(Root) / "lollcu.version");
}

std::string GameReleases(const std::string& Root)
{
    return Join(Root, "RADS/solutions/lol_game_client_sln/releases");
}

std::string ClientReleases(const std::string& Root)
{
    return Join(Root, "RADS/projects/league_client/releases");
}

// The game executable below a valid root of either layout.
std::string GameExecutableOf(const std::string& Root, bool Garena)
{
    if (Garena)
        return Join(Root, "Game/League of Legends.exe");
    const std::string Data =
        Join(GameReleases(Root), LatestVersionFolder(GameReleases(Root)) + "/deploy/DATA");
    return Join(fs::path(Data).parent_path().string(), "League of Legends.exe");
}

void SetInvalidRootConditions()
{
    TServiceManager::SetCondition(ConditionRootFound, false);
    TServiceManager::SetCondition(ConditionAccountKnown, true);
    if (!TServiceManager::IsActive(ConditionGameRunning) &&
        !TServiceManager::IsActive(ConditionGameNotRunning))
        TServiceManager::SetCondition(ConditionGameNotRunning, true);
}

} // namespace

TGamePaths GamePaths()
{
    std::shared_lock Lock(PathsLock);
    return Paths;
}

std::string RootDirectory()
{
    std::shared_lock Lock(PathsLock);
    return Paths.RootDirectory;
}

bool IsValidRootDirectory(const std::string& Dir)
{
    if (Dir.empty())
        return false;
    const fs::path R(Dir);
    if (IsFolder(R / "RADS" / "projects") && IsFolder(R / "Logs"))
        return true;
    return (IsFolder(R / "Air") || IsFolder(R / "LeagueClient")) && IsFolder(R / "Game");
}

std::string RootDirectoryProblem(const std::string& Dir)
{
    if (Dir.empty())
        return "no folder was given";
    std::error_code Ec;
    if (!fs::exists(Dir, Ec))
        return Dir + " does not exist";
    if (!IsFolder(Dir))
        return Dir + " is not a folder";
    if (!IsValidRootDirectory(Dir))
        return Dir +
               " is not the game's folder: it holds neither \"RADS/projects\" with \"Logs\" nor \"Game\" "
               "with \"LeagueClient\" or \"Air\"";
    const std::string Root = WithSeparator(Dir);
    const std::string Executable = GameExecutableOf(Root, IsGarenaRoot(Root));
    if (!Exists(Executable))
        return "the game's program " + Executable + " is missing";
    return {};
}

std::string LatestVersionFolder(const std::string& Dir)
{
    std::string Best = "0.0.0.0";
    std::string Result;
    std::error_code Ec;
    for (fs::directory_iterator It(Dir, Ec), End; !Ec && It != End; It.increment(Ec)) {
        std::error_code E2;
        if (!It->is_directory(E2))
            continue;
        const std::string Name = It->path().filename().string();
        if (Halix::CompareVersions(Name, Best) > 0) {
            Best = Name;
            Result = Name;
        }
    }
    return Result;
}

std::string BackupFileName(const std::string& FileName)
{
    const fs::path P(FileName);
    return (P.parent_path() / (P.stem().string() + "_backup" + P.extension().string())).string();
}

std::string GetGameVersionFolder()
{
    const TGamePaths P = GamePaths();
    if (P.IsGarena)
        return "garena";
    return LatestVersionFolder(GameReleases(P.RootDirectory));
}

std::string GetLCUVersion()
{
    const TGamePaths P = GamePaths();
    if (P.IsGarena)
        return GarenaClientVersion(P.RootDirectory);
    return LatestVersionFolder(ClientReleases(P.RootDirectory));
}

void SetRootDirectory(const std::string& Dir)
{
    const std::string Root = WithSeparator(Dir);
    {
        std::unique_lock Lock(PathsLock);
        Paths.RootDirectory = Root;
    }
    if (!IsValidRootDirectory(Root)) {
        if (!Root.empty())
            Halix::Log("Not a game folder: " + Root);
        SetInvalidRootConditions();
        return;
    }
    Halix::WriteSetting(Settings(), SettingKey::RootDirectory, Root);
    const bool Writable = Halix::IsDirectoryWritable(Root);
    Halix::WriteSetting(Settings(), SettingKey::RootElevation, !Writable);
    if (!Writable && RequireElevation("root path"))
        return;

    TGamePaths N;
    N.RootDirectory = Root;
    N.HasTCLS = Exists(fs::path(Root) / "TCLS");
    N.IsGarena = IsGarenaRoot(Root);
    TServiceManager::SetCondition(ConditionPlainInstallation, !N.IsGarena);
    std::string Config;
    if (N.IsGarena) {
        N.LCU.ClientVersion = GarenaClientVersion(Root);
        N.GameVersionFolder = "garena";
        N.GameExecutable = GameExecutableOf(Root, true);
        N.GameDataDirectory = Join(Root, "Game/DATA");
        N.GameConfigDirectory = Join(Root, "Game/Config");
        N.R3dLogDirectory = Join(Root, "Game/Logs/Game - R3d Logs");
        N.GameLogDirectory = Join(Root, "Game/Logs/GameLogs");
        N.LocaleFile = Join(N.GameConfigDirectory, "locale.cfg");
        N.LCU.Client = Join(Root, "LeagueClient");
        N.LCU.ClientManagedFiles = fs::path(N.LCU.Client).parent_path().string();
        N.LCU.ClientSettings = Join(N.LCU.Client, "Config/LeagueClientSettings.yaml");
    } else {
        N.LCU.ClientVersion = LatestVersionFolder(ClientReleases(Root));
        N.GameVersionFolder = LatestVersionFolder(GameReleases(Root));
        N.GameDataDirectory = Join(GameReleases(Root), N.GameVersionFolder + "/deploy/DATA");
        N.GameExecutable = GameExecutableOf(Root, false);
        N.GameConfigDirectory = Join(Root, "Config");
        N.R3dLogDirectory = Join(Root, "Logs/Game - R3d Logs");
        N.GameLogDirectory = Join(Root, "Logs/GameLogs");
        N.LocaleFile = Join(Root, "RADS/system/locale.cfg");
        N.LCU.Client = Join(ClientReleases(Root), N.LCU.ClientVersion + "/deploy");
        N.LCU.ClientManagedFiles = Join(Root, "RADS/projects/league_client/managedfiles");
        N.LCU.ClientSettings = Join(N.GameConfigDirectory, "LeagueClientSettings.yaml");
        const std::string Highlights = Halix::ReadSetting(Settings(), SettingKey::Highlights);
        N.LCU.Highlights = WithSeparator(
            !Highlights.empty() ? Highlights
                                : Join(Halix::DocumentsFolder(), "League of Legends/Highlights"));
        N.LCU.SplashAssets = Join(N.LCU.Highlights, "screens") + "/";
    }
    N.LCUAvailable = IsFolder(N.LCU.Client);
    TServiceManager::SetCondition(ConditionClientFolderFound, N.LCUAvailable);
    N.LCU.SystemSettings = Join(N.LCU.Client, "system.yaml");
    std::string Key = Root;
    for (const char* Drop : {"\\", "/", ":", " "})
        Key = Halix::ReplaceAll(Key, Drop, "");
    N.LCU.SettingsIniPath = "SystemSettingsHash" + Key;
    N.LCU.LocalSettings = Join(N.GameConfigDirectory, "LCULocalPreferences.yaml");
    N.GameConfigFile = Join(N.GameConfigDirectory, "game.cfg");
    N.PersistedSettingsFile = Join(N.GameConfigDirectory, "PersistedSettings.json");
    N.ChampionsDirectory = Join(N.GameConfigDirectory, "Champions");
    N.ItemSetsFile = Join(N.GameConfigDirectory, "ItemSets.json");
    {
        std::unique_lock Lock(PathsLock);
        Paths = std::move(N);
    }
    RootDirectoryChanged.Emit();
    TServiceManager::SetCondition(ConditionRootFound, true);
}

void FindRootCandidatesIn(const std::vector<std::string>& Prefixes, std::vector<std::string>& List)
{
    for (const auto& Prefix : Prefixes)
        for (const auto& Drive : Halix::DrivesOf(Prefix))
            for (const char* Program : ProgramFolders)
                for (const char* Install : InstallFolders) {
                    const std::string Candidate = (Drive / Program / Install).string();
                    if (IsValidRootDirectory(Candidate) &&
                        std::find(List.begin(), List.end(), Candidate) == List.end())
                        List.push_back(Candidate);
                }
}

void FindRootCandidates(std::vector<std::string>& List)
{
    const std::string Stored = HasSettings() ? Halix::ReadSetting(Settings(), SettingKey::RootDirectory) : "";
    if (IsValidRootDirectory(Stored))
        List.push_back(WithSeparator(Stored));
    FindRootCandidatesIn(Halix::WinePrefixesOf(Halix::HomeFolder()), List);
}

std::string GetRootDirectory()
{
    const std::string Stored = Halix::ReadSetting(Settings(), SettingKey::RootDirectory);
    if (IsValidRootDirectory(Stored))
        return WithSeparator(Stored);
    std::vector<std::string> Candidates;
    FindRootCandidatesIn(Halix::WinePrefixesOf(Halix::HomeFolder()), Candidates);
    std::string Best;
    fs::file_time_type BestTime;
    for (const auto& C : Candidates) {
        std::error_code Ec;
        const auto Time = fs::last_write_time(C, Ec);
        if (!Ec && (Best.empty() || Time > BestTime)) {
            Best = C;
            BestTime = Time;
        }
    }
    return Best;
}

void RootFromProcessPath(const std::string& Path)
{
    // The path may be a Windows one or one of this file system: accept either separator.
    const std::string Unified = Halix::ReplaceAll(Path, "\\", "/");
    for (const char* Marker : {"/RADS/", "/Game/", "/Air/", "/LeagueClient/"}) {
        const size_t At = Unified.find(Marker);
        if (At == std::string::npos)
            continue;
        const std::string Candidate = Path.substr(0, At) + "/";
        if (Candidate != RootDirectory())
            SetRootDirectory(Candidate);
        return;
    }
}

void CheckRootVersionChanged()
{
    const TGamePaths P = GamePaths();
    if (P.RootDirectory.empty() || P.IsGarena)
        return;
    if (GetGameVersionFolder() != P.GameVersionFolder || GetLCUVersion() != P.LCU.ClientVersion)
        SetRootDirectory(P.RootDirectory);
}

Halix::TConnection AddRootDirectoryListener(std::function<void()> Callback)
{
    return RootDirectoryChanged.Connect(std::move(Callback));
}

void ResetGamePaths()
{
    {
        std::unique_lock Lock(PathsLock);
        Paths = TGamePaths{};
    }
    RootDirectoryChanged.DisconnectAll();
}

TStartupStep GameRootStep()
{
    // The stored root, or the newest one found in the user's Wine prefixes.
    return {"game root",
            [] {
                SetRootDirectory(GetRootDirectory());
                return std::string();
            },
            {}};
}

} // namespace Qorva
