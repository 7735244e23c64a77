// Game installation trees of both layouts on the real file system.
#include "Qorva/Utils/LoL.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/WinePrefixes.h"
#include "Qorva/Global.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/LoLSettings.h"
#include "TestSupport.h"
#include "fakes/GameTree.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Qorva;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary folder with its own settings file. The global game paths and
// service conditions are reset before and after every test, so no root set in one test is seen by
// the next.
class LoLTest : public ::testing::Test {
  protected:
    // Declared before Store, because members are built in declaration order and Store's
    // constructor takes a path inside this folder.
    TestSupport::TTempDir Dir;
    // Points the program's settings at settings.ini inside Dir for the test's lifetime; tests read
    // it back to see whether a root was stored.
    TScopedSettings Store{(Dir / "settings.ini").string()};

    void SetUp() override
    {
        // Reset on set-up too, so the first test also starts without a root or active conditions
        // left from earlier code in the same process.
        ResetGamePaths();
        TServiceManager::ResetForTests();
    }
    void TearDown() override
    {
        ResetGamePaths();
        TServiceManager::ResetForTests();
    }
};

} // namespace

TEST_F(LoLTest, PublisherLayoutPaths)
{
    Fakes::TGameTree Tree(Dir.Path());
    int Calls = 0;
    // Calls counts each time the root is set; the connection lasts as long as Listener, so it also
    // sees the later version change.
    const Halix::TScopedConnection Listener = AddRootDirectoryListener([&] { ++Calls; });
    // The root is passed without a trailing separator, while R from Tree.Root() ends with one, so
    // the reported and stored root must gain it; the path concatenations below rely on that.
    SetRootDirectory(Tree.RootPath().string()); // without a trailing separator
    const TGamePaths P = GamePaths();
    const std::string R = Tree.Root();
    EXPECT_EQ(P.RootDirectory, R);
    // An accepted root is written to the settings file.
    EXPECT_EQ(Store.Store().ReadString("General", "RootDirectory", ""), R);
    EXPECT_FALSE(P.IsGarena);
    EXPECT_EQ(P.GameVersionFolder, "0.0.1.200");
    EXPECT_EQ(P.LCU.ClientVersion, "0.0.0.150");
    EXPECT_EQ(P.GameExecutable, Tree.GameExecutable().string());
    // The data folder sits under the deploy folder of the latest game release, so the version
    // folder checked above is part of the path.
    EXPECT_EQ(P.GameDataDirectory, R + "RADS/solutions/lol_game_client_sln/releases/0.0.1.200/deploy/DATA");
    EXPECT_EQ(P.GameConfigFile, R + "Config/game.cfg");
    EXPECT_EQ(P.LocaleFile, R + "RADS/system/locale.cfg");
    EXPECT_EQ(P.R3dLogDirectory, R + "Logs/Game - R3d Logs");
    EXPECT_EQ(P.LCU.Client, R + "RADS/projects/league_client/releases/0.0.0.150/deploy");
    EXPECT_EQ(P.LCU.ClientSettings, R + "Config/LeagueClientSettings.yaml");
    EXPECT_EQ(P.ChampionsDirectory, R + "Config/Champions");
    EXPECT_TRUE(P.LCUAvailable);
    // The settings ini name must work as one plain file name: no separator, no drive colon and no
    // space.
    EXPECT_EQ(P.LCU.SettingsIniPath.find_first_of("/: "), std::string::npos);
    EXPECT_TRUE(P.LCU.SettingsIniPath.starts_with("SystemSettingsHash"));
    // One SetRootDirectory call gives exactly one notification.
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(TServiceManager::IsActive(ConditionRootFound));
    EXPECT_TRUE(TServiceManager::IsActive(ConditionPlainInstallation));
    EXPECT_TRUE(TServiceManager::IsActive(ConditionClientFolderFound));
    // Read with a default of true, so false proves that false was actually written.
    EXPECT_FALSE(Store.Store().ReadBool("Elevation", "Root", true));

    EXPECT_EQ(GetInstalledClientVersion(), "8.5.220.3190");
    EXPECT_EQ(GetGameLocale(), "en_US");
    EXPECT_EQ(GetLCURegion(), "EUW");
    // Round trip through the game's config file: the first read sees the tree's value 2, the write
    // replaces it, and the next read returns 1.
    EXPECT_EQ(ReadGameConfig("General", "WindowMode", "0"), "2");
    WriteGameConfig("General", "WindowMode", "1");
    EXPECT_EQ(ReadGameConfig("General", "WindowMode", "0"), "1");
    // The client preference is written and read back through the same key; the default "false" is
    // not used because the value now exists.
    SetLCUPreference("lol-user-experience.data.unloadUxInGameEnabled", "true");
    EXPECT_EQ(GetLCUPreference("lol-user-experience.data.unloadUxInGameEnabled", "false"), "true");

    // A newer game release appears: the version check sets the root again.
    fs::create_directories(Tree.RootPath() / "RADS/solutions/lol_game_client_sln/releases/0.0.2.1/deploy");
    CheckRootVersionChanged();
    EXPECT_EQ(GamePaths().GameVersionFolder, "0.0.2.1");
    EXPECT_EQ(Calls, 2);
}

TEST_F(LoLTest, GarenaLayoutAndMarkers)
{
    // Each case chooses which Garena markers the tree gets and whether the tree should be detected
    // as the Garena layout.
    struct TCase {
        bool TCLS, LolVersion;
        std::string ClientVersion;
        bool Garena;
    };
    const TCase Cases[] = {
        {false, true, "", true},         // lol.version alone
        {true, false, "", true},         // TCLS alone
        {false, false, "9.1.0.5", true}, // lollcu.version alone, which also names the client
        {false, false, "", false},       // a flat tree without any marker is a plain one
    };
    // Each case uses its own temporary folder, so markers from one case cannot be seen by the
    // next.
    for (const auto& C : Cases) {
        TestSupport::TTempDir Base;
        Fakes::TGameTreeOptions O;
        O.Layout = Fakes::TLayout::Garena;
        O.GarenaTCLS = C.TCLS;
        O.GarenaLolVersion = C.LolVersion;
        O.GarenaClientVersion = C.ClientVersion;
        Fakes::TGameTree Tree(Base.Path(), O);
        SetRootDirectory(Tree.Root());
        const TGamePaths P = GamePaths();
        EXPECT_EQ(P.IsGarena, C.Garena) << C.TCLS << C.LolVersion << C.ClientVersion;
        EXPECT_EQ(P.HasTCLS, C.TCLS);
        // The plain-installation condition is always the opposite of Garena detection.
        EXPECT_EQ(TServiceManager::IsActive(ConditionPlainInstallation), !C.Garena);
        if (!C.Garena)
            continue;
        // A Garena tree has no numbered release folders, so "garena" fills both version fields
        // unless a lollcu.version file names the client version.
        EXPECT_EQ(P.GameVersionFolder, "garena");
        EXPECT_EQ(P.LCU.ClientVersion, C.ClientVersion.empty() ? "garena" : C.ClientVersion);
        EXPECT_EQ(P.GameExecutable, Tree.GameExecutable().string());
        EXPECT_EQ(P.LocaleFile, Tree.Root() + "Game/Config/locale.cfg");
        // ClientManagedFiles is the root itself, reported without the trailing separator.
        EXPECT_EQ(P.LCU.ClientManagedFiles + "/", Tree.Root());
        EXPECT_EQ(GetInstalledClientVersion(), "8.5.220.3190");
        EXPECT_EQ(GetLCURegion(), "EUW");
    }
}

TEST_F(LoLTest, InvalidRootsKeepThePreviousPaths)
{
    Fakes::TGameTree Tree(Dir.Path());
    SetRootDirectory(Tree.Root());
    // Remembers the executable of the valid root, to show that a later bad root leaves the paths
    // unchanged.
    const std::string Exe = GamePaths().GameExecutable;

    const fs::path Bad = Dir / "bad";
    // RADS/projects alone is not enough: the folder has neither Logs nor Game.
    fs::create_directories(Bad / "RADS" / "projects"); // no Logs, no Game
    EXPECT_FALSE(IsValidRootDirectory(Bad.string()));
    EXPECT_FALSE(IsValidRootDirectory(""));
    fs::create_directories(Dir / "flat" / "Game");
    // A flat folder needs Game plus Air or LeagueClient; adding Air below makes the same folder
    // valid.
    EXPECT_FALSE(IsValidRootDirectory((Dir / "flat").string())); // Game without Air or LeagueClient
    fs::create_directories(Dir / "flat" / "Air");
    EXPECT_TRUE(IsValidRootDirectory((Dir / "flat").string()));

    // A rejected root keeps the previous paths and clears only the root-found condition; the
    // account and not-running conditions stay active.
    SetRootDirectory(Bad.string());
    EXPECT_EQ(GamePaths().GameExecutable, Exe);
    EXPECT_FALSE(TServiceManager::IsActive(ConditionRootFound));
    EXPECT_TRUE(TServiceManager::IsActive(ConditionAccountKnown));
    EXPECT_TRUE(TServiceManager::IsActive(ConditionGameNotRunning));
    // A wrong folder is not stored: the next start still finds the game.
    EXPECT_EQ(Store.Store().ReadString("General", "RootDirectory", ""), Tree.Root());
}

TEST_F(LoLTest, RootDirectoryProblemSaysWhyAFolderIsNotTheGame)
{
    Fakes::TGameTree Publisher(Dir / "publisher");
    Fakes::TGameTreeOptions G;
    G.Layout = Fakes::TLayout::Garena;
    Fakes::TGameTree Garena(Dir / "garena", G);
    Fakes::TGameTree NoGame(Dir / "nogame");
    // Removing the executable leaves a tree with the right folders but no game program, which has
    // its own message.
    fs::remove(NoGame.GameExecutable());
    TestSupport::WriteAll(Dir / "file", "x");
    fs::create_directories(Dir / "empty");
    struct TCase {
        std::string Folder;
        std::string Says; // empty: usable
    };
    const TCase Cases[] = {
        {Publisher.Root(), ""},
        {Publisher.RootPath().string(), ""}, // without the trailing separator
        {Garena.Root(), ""},
        {"", "no folder was given"},
        {(Dir / "nowhere").string(), "does not exist"},
        {(Dir / "file").string(), "is not a folder"},
        {(Dir / "empty").string(), "is not the game's folder"},
        {NoGame.Root(), "League of Legends.exe is missing"},
    };
    // Usable folders must give exactly an empty string; for the others only the reason fragment is
    // required, so the wording around it may change.
    for (const auto& Case : Cases) {
        const std::string Problem = RootDirectoryProblem(Case.Folder);
        if (Case.Says.empty())
            EXPECT_EQ(Problem, "") << Case.Folder;
        else
            EXPECT_NE(Problem.find(Case.Says), std::string::npos) << Case.Folder << ": " << Problem;
    }
}

TEST_F(LoLTest, ReplayClientLogsAreInItsOwnLogsFolderInEitherLayout)
{
    // FindGameLog logs the file it picks, so a program log is installed; it is cleared at the end
    // so no pointer to this local object stays behind.
    Halix::TLogFile Log((Dir / "").string(), "Test");
    Halix::SetProgramLog(&Log);
    const fs::path Client = Dir / "replay client";
    // The replay client folder is shared by both passes, which is why each pass first removes it.
    SetReplayClientDirectory(Client.string() + "/");
    Fakes::TGameTreeOptions G;
    G.Layout = Fakes::TLayout::Garena;
    // Runs once with the default publisher options and once with the Garena layout.
    for (const auto& Options : {Fakes::TGameTreeOptions{}, G}) {
        TestSupport::TTempDir Base;
        Fakes::TGameTree Tree(Base.Path(), Options);
        SetRootDirectory(Tree.Root());
        fs::remove_all(Client);
        const fs::path Installed = Tree.AddLog(Tree.GameLogFolder(), "2018-01-01T10-00-00", 10);
        // With true only the replay client's folders are searched, so the installed game's log is
        // ignored and the result is empty.
        EXPECT_EQ(FindGameLog(true), "");
        const fs::path Older = Tree.AddLog(Client / "Logs" / "Game - R3d Logs", "2018-01-01T09-00-00", 100);
        // Logs in either of the replay client's two log folders count, and the later timestamp
        // wins: 11-00-00 beats 09-00-00 whatever the third argument is.
        EXPECT_EQ(FindGameLog(true), Older.string());
        const fs::path Newer = Tree.AddLog(Client / "Logs" / "GameLogs", "2018-01-01T11-00-00", 50);
        EXPECT_EQ(FindGameLog(true), Newer.string());
        // With false only the installed game's logs are searched, even though the replay client
        // now holds a newer log.
        EXPECT_EQ(FindGameLog(false), Installed.string());
    }
    SetReplayClientDirectory("");
    Halix::SetProgramLog(nullptr);
}

TEST_F(LoLTest, RootFromProcessPathMarkers)
{
    Fakes::TGameTree Tree(Dir.Path());
    Fakes::TGameTreeOptions G;
    G.Layout = Fakes::TLayout::Garena;
    TestSupport::TTempDir Other;
    Fakes::TGameTree Garena(Other.Path(), G);

    // The root is cut from a process path at a marker folder: RADS for the publisher layout,
    // LeagueClient or Game for Garena.
    RootFromProcessPath(Tree.GameExecutable().string()); // .../RADS/solutions/...
    EXPECT_EQ(RootDirectory(), Tree.Root());
    RootFromProcessPath(Garena.Root() + "LeagueClient/LeagueClientUx.exe");
    EXPECT_EQ(RootDirectory(), Garena.Root());
    RootFromProcessPath(Garena.GameExecutable().string()); // .../Game/...
    EXPECT_EQ(RootDirectory(), Garena.Root());
    // A publisher client path names "RADS" before "LeagueClient": the earlier marker decides.
    RootFromProcessPath(Tree.Root() +
                        "RADS/projects/league_client/releases/0.0.0.150/deploy/LeagueClient/x.exe");
    EXPECT_EQ(RootDirectory(), Tree.Root());
    // A path without any marker leaves the previous root in place.
    RootFromProcessPath("/usr/bin/something");
    EXPECT_EQ(RootDirectory(), Tree.Root());
}

TEST_F(LoLTest, RootCandidatesInWinePrefixes)
{
    const fs::path Home = Dir / "home";
    Fakes::TGameTreeOptions Wine;
    Wine.PrefixName = ".wine";
    // The publisher tree is built inside a prefix named .wine directly under Home; the Garena tree
    // goes into a prefix named league under Home/Games.
    Fakes::TGameTree Publisher(Home, Wine);
    Fakes::TGameTreeOptions Lutris;
    Lutris.Layout = Fakes::TLayout::Garena;
    Lutris.PrefixName = "league";
    Fakes::TGameTree Garena(Home / "Games", Lutris);
    // An empty prefix and a folder without drive_c must add no candidate.
    fs::create_directories(Home / "Games" / "empty" / "drive_c");
    fs::create_directories(Home / "Games" / "not-a-prefix");
    // The Garena tree sits where the program looks for it: GarenaLoL/GameData/Apps/LoL.
    fs::create_directories(Garena.Prefix() / "drive_c" / "GarenaLoL" / "GameData" / "Apps");
    fs::rename(Garena.RootPath(), Garena.Prefix() / "drive_c" / "GarenaLoL" / "GameData" / "Apps" / "LoL");
    // Expected roots are built from the canonical drive_c path, so they match the found strings
    // however the temporary path resolves.
    const std::string GarenaRoot =
        (fs::canonical(Garena.Prefix() / "drive_c") / "GarenaLoL/GameData/Apps/LoL/").string();
    const std::string PublisherRoot =
        (fs::canonical(Publisher.Prefix() / "drive_c") / "Riot Games/League of Legends/").string();

    // WINEPREFIX is unset and HOME points at Home so that only the prefixes built here are
    // searched; both are restored at the end.
    const char* OwnPrefix = std::getenv("WINEPREFIX");
    const std::string SavedPrefix = OwnPrefix ? OwnPrefix : "";
    const std::string SavedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("WINEPREFIX");
    ::setenv("HOME", Home.c_str(), 1);
    const auto Prefixes = Halix::WinePrefixesOf(Home.string());
    std::vector<std::string> Found;
    FindRootCandidatesIn(Prefixes, Found);
    // The publisher root is expected first, then the Garena root.
    EXPECT_EQ(Found, (std::vector<std::string>{PublisherRoot, GarenaRoot}));

    // No stored root: the root written to last wins.
    const auto Now = fs::file_time_type::clock::now();
    // Setting the write times makes the Garena root the more recently written one.
    fs::last_write_time(PublisherRoot, Now - std::chrono::hours(2));
    fs::last_write_time(GarenaRoot, Now - std::chrono::hours(1));
    EXPECT_EQ(GetRootDirectory(), GarenaRoot);
    // A valid stored root is kept as it is.
    Store.Store().WriteString("General", "RootDirectory", PublisherRoot);
    EXPECT_EQ(GetRootDirectory(), PublisherRoot);
    // A stored root that no longer exists is ignored, and the search falls back to the newest
    // candidate.
    Store.Store().WriteString("General", "RootDirectory", (Dir / "gone").string());
    EXPECT_EQ(GetRootDirectory(), GarenaRoot);

    ::setenv("HOME", SavedHome.c_str(), 1);
    if (!SavedPrefix.empty())
        ::setenv("WINEPREFIX", SavedPrefix.c_str(), 1);
}

TEST_F(LoLTest, LatestVersionFolderAndBackupNames)
{
    const fs::path R = Dir / "releases";
    for (const char* V : {"0.0.1.9", "0.0.1.200", "0.0.1.30", "notaversion"})
        fs::create_directories(R / V);
    TestSupport::WriteAll(R / "9.9.9.9", "a file, not a folder");
    EXPECT_EQ(LatestVersionFolder(R.string()), "0.0.1.200");
    // A missing folder gives an empty result instead of an error.
    EXPECT_EQ(LatestVersionFolder((Dir / "missing").string()), "");
    fs::create_directories(Dir / "zero" / "0.0.0.0");
    EXPECT_EQ(LatestVersionFolder((Dir / "zero").string()), "");
    // "_backup" goes before the file name's last extension; the dot in the folder name a.b is not
    // used.
    EXPECT_EQ(BackupFileName("/x/Config/game.cfg"), "/x/Config/game_backup.cfg");
    EXPECT_EQ(BackupFileName("/x/a.b/PersistedSettings.json"), "/x/a.b/PersistedSettings_backup.json");
}

TEST_F(LoLTest, FindGameLogPicksTheNewer)
{
    Halix::TLogFile Log((Dir / "").string(), "Test");
    Halix::SetProgramLog(&Log);
    Fakes::TGameTree Tree(Dir.Path());
    SetRootDirectory(Tree.Root());
    // No log exists yet, so the result is empty.
    EXPECT_EQ(FindGameLog(false), "");
    const fs::path Old = Tree.AddLog(Tree.GameLogFolder(), "2018-01-01T10-00-00", 300);
    EXPECT_EQ(FindGameLog(false), Old.string());
    // Logs in the game log folder and the R3d log folder compete, and the newest timestamp wins
    // regardless of folder.
    const fs::path Newer = Tree.AddLog(Tree.R3dLogFolder(), "2018-01-01T11-00-00", 100);
    EXPECT_EQ(FindGameLog(false), Newer.string());
    const fs::path Newest = Tree.AddLog(Tree.GameLogFolder(), "2018-01-01T12-00-00", 10);
    EXPECT_EQ(FindGameLog(false), Newest.string());
    // The text after the ":   " separator in the last log line records the chosen file.
    EXPECT_EQ(Log.Lines().back().substr(Log.Lines().back().find(":   ") + 4),
              "LogFileName: " + Newest.string());
    Halix::SetProgramLog(nullptr);
}

TEST_F(LoLTest, ItemSetsAreNumbered)
{
    Fakes::TGameTree Tree(Dir.Path());
    SetRootDirectory(Tree.Root());
    const Halix::TJson Set = {{"title", "Test"}, {"blocks", Halix::TJson::array()}};
    // Champion 62 is stored in the Monkeyking folder. Each write takes the next free number, so
    // two writes create sets 1 and 2 and no set 3.
    ASSERT_TRUE(WriteItemSet(Set, 62)); // Wukong
    ASSERT_TRUE(WriteItemSet(Set, 62));
    const fs::path Folder = Tree.ConfigFolder() / "Champions" / "Monkeyking" / "Recommended";
    // The file holds the set's compact JSON dump.
    EXPECT_EQ(TestSupport::ReadAll(Folder / "RIOT_ItemSet_1.json"), Set.dump());
    EXPECT_TRUE(fs::exists(Folder / "RIOT_ItemSet_2.json"));
    EXPECT_FALSE(fs::exists(Folder / "RIOT_ItemSet_3.json"));
}
