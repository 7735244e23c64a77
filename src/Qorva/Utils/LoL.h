#pragma once
// Where the game is installed: the root folder of either layout (the publisher's, with
// versioned release folders under "RADS", and Garena's flat one) and every path derived from it.
//
// On Linux the game lives in a Wine prefix; its root is a folder of this file system below a
// prefix's "drive_c", and every derived path uses the native separator. Windows paths (with
// backslashes) only appear where a process or a file names one.
//
// SetRootDirectory runs on its caller's thread (start-up, the settings page, the detection
// services); any thread reads the paths through GamePaths(), which hands out a consistent copy.
// Settings come from Qorva::Settings().
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Signal.h"

#include <functional>
#include <string>
#include <vector>

namespace Qorva {

namespace SettingKey {
inline const Halix::TSettingKey<std::string> RootDirectory{"General", "RootDirectory", ""};
// The game's highlights folder; empty for the one below the user's Documents.
inline const Halix::TSettingKey<std::string> Highlights{"General", "Highlights", ""};
// Set while the game root cannot be written: the next start asks for administrator rights.
inline const Halix::TSettingKey<bool> RootElevation{"Elevation", "Root", false};
} // namespace SettingKey

struct TLCUPaths {
    std::string Client; // the League client's folder
    std::string ClientManagedFiles;
    std::string ClientSettings; // LeagueClientSettings.yaml
    std::string SystemSettings; // Client + "/system.yaml"
    std::string ClientVersion;
    std::string SettingsIniPath; // "SystemSettingsHash" + the root without separators, ":" and blanks
    std::string LocalSettings;   // config + "/LCULocalPreferences.yaml"
    std::string Highlights;      // publisher layout only; ends with a separator
    std::string SplashAssets;    // Highlights + "screens/"
};

struct TGamePaths {
    std::string RootDirectory; // with a trailing separator
    std::string GameExecutable;
    std::string GameExeName = "League of Legends.exe";
    std::string GameVersionFolder; // publisher: newest game release folder; Garena: "garena"
    std::string GameDataDirectory;
    std::string GameConfigDirectory;
    std::string R3dLogDirectory;
    std::string GameLogDirectory;
    std::string LocaleFile;
    std::string GameConfigFile;
    std::string PersistedSettingsFile;
    std::string ChampionsDirectory;
    std::string ItemSetsFile;
    bool IsGarena = false;
    bool HasTCLS = false;
    bool LCUAvailable = false;
    TLCUPaths LCU;
};

// A consistent copy of the current paths (empty before the first valid SetRootDirectory).
TGamePaths GamePaths();
std::string RootDirectory();

// [General] RootDirectory when it is a valid root; otherwise the best of FindRootCandidates
// (the folder written last wins, the first on ties); empty when there is none.
std::string GetRootDirectory();
struct TStartupStep;
// The start-up step "game root": SetRootDirectory(GetRootDirectory()).
TStartupStep GameRootStep();
// Sets the root and derives every path (see the layouts in GamePaths); conditions and listeners
// as the program expects. An invalid root leaves the previous paths untouched and is not stored
// ([General] RootDirectory keeps the last valid one, so a wrong folder cannot break later starts).
void SetRootDirectory(const std::string& Dir);
bool IsValidRootDirectory(const std::string& Dir);
// Why Dir cannot serve as the game's folder for playing (a folder the user names: --root, the
// folder chooser); empty when it can: a valid root whose game executable exists.
std::string RootDirectoryProblem(const std::string& Dir);
// Appends every valid root found in the Wine prefixes of the user's home (and the stored root).
void FindRootCandidates(std::vector<std::string>& List);
// The same below the given prefixes: on every drive of each, the known install folders.
void FindRootCandidatesIn(const std::vector<std::string>& Prefixes, std::vector<std::string>& List);
// A running game's or client's executable path reveals its root: the text before the first of
// the folders "RADS", "Game", "Air", "LeagueClient" (tried in this order). A root other than the
// current one is set.
void RootFromProcessPath(const std::string& Path);
// Publisher layout: sets the root again when a newer game or client release was installed.
void CheckRootVersionChanged();
// Called after every successful SetRootDirectory, in registration order, on its thread, until
// the connection is disconnected.
[[nodiscard]] Halix::TConnection AddRootDirectoryListener(std::function<void()> Callback);
// The name of the sub-folder of Dir with the highest version (strictly above "0.0.0.0"); empty
// when Dir does not exist or none qualifies.
std::string LatestVersionFolder(const std::string& Dir);
// "game.cfg" -> "game_backup.cfg" in the same folder.
std::string BackupFileName(const std::string& FileName);
// Publisher: the newest game release folder's name; Garena: "garena".
std::string GetGameVersionFolder();
// Publisher: the newest League client release folder's name; Garena: lollcu.version's text,
// else "garena".
std::string GetLCUVersion();

// Forgets the paths and the listeners (tests).
void ResetGamePaths();

} // namespace Qorva
