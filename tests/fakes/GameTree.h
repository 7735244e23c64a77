#pragma once
// Game installations for tests, in both layouts the program knows, inside a Wine prefix:
//   publisher: <prefix>/drive_c/Riot Games/League of Legends/
//              RADS/solutions/lol_game_client_sln/releases/<versions>/deploy/League of Legends.exe
//              RADS/projects/league_client/releases/<versions>/deploy, RADS/system/locale.cfg,
//              Config/{game.cfg, LeagueClientSettings.yaml, LCULocalPreferences.yaml}, Logs/...
//   Garena:    <prefix>/drive_c/Garena/GameData/Apps/LoL/
//              Game/League of Legends.exe, Game/DATA, Game/Config/{locale.cfg, game.cfg},
//              Game/Logs/..., LeagueClient/Config/LeagueClientSettings.yaml, lol.version, ...
// "League of Legends.exe" is a small PE image that carries only a version resource: the program
// reads the game's version from it. It is never run: games are started through a launcher in
// Wine's place (FakeWineProgram), which runs the stand-in game client in its stead.
#include "Halix/Utils/PEVersion.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Fakes {

enum class TLayout { Publisher, Garena };

struct TGameTreeOptions {
    TLayout Layout = TLayout::Publisher;
    Halix::TFileVersion ExeVersion{8, 5, 220, 3190};
    // Publisher layout: release folders; the game's newest must win by version, not by name.
    std::vector<std::string> GameVersionFolders = {"0.0.1.9", "0.0.1.200", "0.0.1.30"};
    std::vector<std::string> ClientVersionFolders = {"0.0.0.150", "0.0.0.99"};
    std::string Locale = "locale=en_us";
    std::string Region = "EUW";
    // Garena markers.
    bool GarenaTCLS = false;
    bool GarenaLolVersion = true;
    std::string GarenaClientVersion; // lollcu.version's text; none when empty
    // The prefix is Base / PrefixName (".wine" makes Base a home folder).
    std::string PrefixName = "prefix";
};

// The PE image of an executable whose only resource is a version resource of Version.
std::string MakeVersionedExecutable(const Halix::TFileVersion& Version);

class TGameTree {
  public:
    TGameTree(const std::filesystem::path& Base, TGameTreeOptions Options = {});

    const std::filesystem::path& Prefix() const { return FPrefix; }
    // With a trailing separator, as the program keeps it.
    std::string Root() const;
    std::filesystem::path RootPath() const { return FRoot; }
    std::filesystem::path GameExecutable() const { return FGameExe; }
    std::filesystem::path GameFolder() const { return FGameExe.parent_path(); }
    std::filesystem::path ConfigFolder() const;
    std::filesystem::path R3dLogFolder() const;
    std::filesystem::path GameLogFolder() const;
    const TGameTreeOptions& Options() const { return FOptions; }

    // Writes a "*_r3dlog.txt" in a sub-folder of Folder and gives it the modification time
    // Age seconds before now.
    std::filesystem::path AddLog(const std::filesystem::path& Folder, const std::string& Name,
                                 int AgeSeconds);

  private:
    TGameTreeOptions FOptions;
    std::filesystem::path FPrefix;
    std::filesystem::path FRoot;
    std::filesystem::path FGameExe;
};

// The launcher that stands where "wine" stands, and the stand-in game client it runs.
std::string FakeWineProgram();
std::string StandInGameClientProgram();

} // namespace Fakes
