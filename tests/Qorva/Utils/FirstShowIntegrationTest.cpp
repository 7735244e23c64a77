// The core's part of the first show: the version bookkeeping, the system language, the upgrade
// steps on a real log folder and settings file, and the database upkeep started by the
// account becoming known.
#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/ThreadManager.h"
#include "HeadlessPump.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/DatabaseManager.h"
#include "Qorva/Utils/FirstShow.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace Qorva;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each case starts from a fresh settings file. RecordProgramVersion for 5.9.0 must report the
// previous version, whether this start is an upgrade and whether the change log shows. In every
// case it must leave 5.9.0 stored.
TEST(FirstShow, TheStoredVersionTellsWhetherThisStartIsAnUpgrade)
{
    struct TCase {
        const char* Stored; // nullptr: never written
        bool AfterUpdate;
        bool Upgraded;
        bool ChangeLog;
    };
    // With no stored key the previous version reads as 3.3, so the start counts as an upgrade, yet
    // no change log shows without AfterUpdate. A stored 6.0.0 is newer than the program, so it is
    // no upgrade, but it is still overwritten.
    const TCase Cases[] = {
        {nullptr, false, true, false},  // settings of before the key: "3.3"
        {"5.9.0", false, false, false}, // the same version again
        {"5.8.3", true, true, true},    // an update from an older minor version
        {"5.9.0", true, false, false},  // started with --u, nothing new
        {"6.0.0", false, false, false}, // an older program over newer settings
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Stored ? Case.Stored : "(none)");
        TestSupport::TTempDir Dir;
        Halix::TIniFile Settings((Dir / "settings.ini").string());
        if (Case.Stored)
            Halix::WriteSetting(Settings, SettingKey::Version, std::string(Case.Stored));
        const TVersionChange Change = RecordProgramVersion(Settings, "5.9.0", Case.AfterUpdate);
        EXPECT_EQ(Change.Previous, Case.Stored ? Case.Stored : "3.3");
        EXPECT_EQ(Change.Upgraded, Case.Upgraded);
        EXPECT_EQ(Change.ShowChangeLog, Case.ChangeLog);
        EXPECT_EQ(Halix::ReadSetting(Settings, SettingKey::Version), "5.9.0");
    }
}

// The LC_ALL values take precedence over the LANG of ko_KR.UTF-8. The code is the part before the
// underscore or the @, and the C locale gives an empty code.
TEST(FirstShow, TheSystemLanguageIsRecordedOnceFromTheLocale)
{
    const char* Saved[] = {std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")};
    // The values are copied into strings because a pointer from getenv may not stay valid once
    // setenv changes that variable; they are put back, or unset, at the end.
    const std::string Kept[] = {Saved[0] ? Saved[0] : "", Saved[1] ? Saved[1] : "", Saved[2] ? Saved[2] : ""};
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "ko_KR.UTF-8", 1);
    EXPECT_EQ(SystemLanguageCode(), "ko");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(SystemLanguageCode(), "") << "the C locale names no language";
    ::setenv("LC_ALL", "de_AT@euro", 1);
    EXPECT_EQ(SystemLanguageCode(), "de");

    TestSupport::TTempDir Dir;
    Halix::TIniFile Settings((Dir / "settings.ini").string());
    // Only the first call writes WinLangId, so the second returns false and "de" stays stored.
    EXPECT_TRUE(RecordSystemLanguage(Settings, "de"));
    EXPECT_FALSE(RecordSystemLanguage(Settings, "fr")) << "only at the first start";
    EXPECT_EQ(Halix::ReadSetting(Settings, SettingKey::WinLangId), "de");

    const char* Names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int I = 0; I < 3; ++I)
        Saved[I] ? ::setenv(Names[I], Kept[I].c_str(), 1) : ::unsetenv(Names[I]);
}

// A start coming from 5.7.2 must delete log files past an age limit, keep subfolders and raise a
// FilterMaxGPM of 999 to 9999. It must return 1 here, with one old log deleted.
TEST(FirstShow, UpgradeStepsDeleteOldLogsAndWidenTheOldGoldLimit)
{
    TestSupport::TTempDir Dir;
    const fs::path Logs = Dir / "logs";
    fs::create_directories(Logs);
    TestSupport::WriteAll((Logs / "old.log").string(), "old");
    TestSupport::WriteAll((Logs / "recent.log").string(), "recent");
    fs::create_directories(Logs / "folder");
    const auto Now = fs::file_time_type::clock::now();
    // Ages of 22 and 20 days put the age limit between the two files, so only old.log goes.
    fs::last_write_time(Logs / "old.log", Now - 22 * 24h);
    fs::last_write_time(Logs / "recent.log", Now - 20 * 24h);

    Halix::TIniFile Settings((Dir / "settings.ini").string());
    Halix::WriteSetting(Settings, SettingKey::FilterMaxGPM, 999);
    EXPECT_EQ(RunUpgradeSteps(Settings, "5.7.2", Logs.string(), Now), 1);
    EXPECT_FALSE(fs::exists(Logs / "old.log"));
    EXPECT_TRUE(fs::exists(Logs / "recent.log"));
    EXPECT_TRUE(fs::exists(Logs / "folder"));
    EXPECT_EQ(Halix::ReadSetting(Settings, SettingKey::FilterMaxGPM), 9999);

    // From 5.8.0 on, 999 is the user's own choice; a missing log folder is no error.
    Halix::WriteSetting(Settings, SettingKey::FilterMaxGPM, 999);
    EXPECT_EQ(RunUpgradeSteps(Settings, "5.8.0", (Dir / "none").string(), Now), 0);
    EXPECT_EQ(Halix::ReadSetting(Settings, SettingKey::FilterMaxGPM), 999);
}

// Opens a match database over a replay folder holding one replay file. StartDatabaseUpkeep must
// mark both sanitizing steps done in the settings without waiting for the account. The
// Reinitialize pass over the replays must wait until ConditionAccountKnown is set.
TEST(FirstShow, TheDatabaseUpkeepRunsTheCleanUpsOnceAndTheReplayPassWithTheAccount)
{
    TestSupport::HeadlessPump();
    TServiceManager::ResetForTests();
    Halix::TThreadManager::ResetForTests();
    TestSupport::TTempDir Dir;
    TScopedSettings Store{(Dir / "settings.ini").string()};
    fs::create_directories(Dir / "replays");
    SetReplayDirectory((Dir / "replays").string() + "/");
    const Halix::TJson Meta = {{"matchID", 4242},
                               {"region", "euw"},
                               {"encryptionKey", "key"},
                               {"clientVersion", "8.3.1"},
                               {"matchLength", 1800},
                               {"timestamp", 1516057200},
                               {"name", ""},
                               {"queueType", "RANKED_SOLO_5x5"}};
    TestSupport::WriteAll(Dir / "replays" / "replay.lrf", ReplayFixtures::BuildLrf(Meta.dump(), ""));
    auto Db = OpenMatchDatabase(Dir.Path().string());
    ASSERT_TRUE(Db);
    std::atomic<int> Passes{0};
    // Only Reinitialize changes are counted; each one stands for a pass over the replay folder.
    Halix::TScopedConnection Changes = Db->GamesChanged.Connect([&Passes](TGamesChange Change) {
        if (Change == TGamesChange::Reinitialize)
            ++Passes;
    });
    {
        // The upkeep connection lives only inside this block, so after the block ends a change of
        // the account condition must start no further pass.
        Halix::TScopedConnection Upkeep = StartDatabaseUpkeep(*Db);
        const auto Pump = TestSupport::HeadlessPump();
        ASSERT_TRUE(Pump(
            [&] {
                return Halix::ReadSetting(Store.Store(), SettingKey::SanitizedSeasons) &&
                       Halix::ReadSetting(Store.Store(), SettingKey::SanitizedDefaultNames);
            },
            20s));
        EXPECT_EQ(Passes, 0) << "the replay pass waits for the account";
        TServiceManager::SetCondition(ConditionAccountKnown, true);
        EXPECT_TRUE(Pump([&] { return Passes == 1; }, 20s));
        EXPECT_TRUE(Db->GameExists(4242, "euw")) << "the replay file got its row";
    }
    // A second replay file and a false-then-true switch of the account condition would cause a
    // second pass if the upkeep were still connected.
    TestSupport::WriteAll(Dir / "replays" / "second.lrf", ReplayFixtures::BuildLrf(Meta.dump(), ""));
    TServiceManager::SetCondition(ConditionAccountKnown, false);
    TServiceManager::SetCondition(ConditionAccountKnown, true);
    // Managed threads are ended before the count is read, so a pass started by the switch could
    // not be missed.
    Halix::TThreadManager::TerminateThreads(nullptr);
    EXPECT_EQ(Passes, 1) << "the listener ended with its connection";
    Changes.Disconnect();
    // The database, the replay provider and the shared managers are torn down and reset so that
    // later tests start from empty state.
    Db.reset();
    ShutdownReplayProvider(1, std::chrono::milliseconds(1));
    TServiceManager::ResetForTests();
    Halix::TThreadManager::ResetForTests();
    SetReplayDirectory("");
}
