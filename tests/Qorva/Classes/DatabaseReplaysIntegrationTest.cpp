// The match database against a replay folder of real LRF and .rofl files: stubs and games of new
// files, rows of vanished files, old formats set aside, files held open left alone, and the
// games of replays handed to the program.
#include "BaseDatabaseCases.h"
#include "MatchFixtures.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace Qorva;
using Halix::TJson;
namespace fs = std::filesystem;

namespace {

TJson LrfMeta(int64_t GameId, int32_t MatchLength)
{
    return {{"matchID", GameId},
            {"region", "euw"},
            {"encryptionKey", "key"},
            {"clientVersion", "8.3.1"},
            {"matchLength", MatchLength},
            {"timestamp", 1516057200},
            {"name", ""},
            {"queueType", "RANKED_SOLO_5x5"},
            {"players",
             TJson::array({{{"summoner", "Someone"}, {"team", 1}, {"won", true}, {"championId", 1}}})}};
}

void WriteLrf(const fs::path& File, const TJson& Meta)
{
    TestSupport::WriteAll(File, ReplayFixtures::BuildLrf(Meta.dump(), ""));
}

struct DatabaseReplaysTest : ::testing::Test {
    TestSupport::TTempDir Dir;
    TScopedSettings Store{(Dir / "settings.ini").string()};
    BaseDatabaseCases::TCapturedLog Log;
    std::string Replays = (Dir / "replays").string() + "/";
    std::unique_ptr<TDatabase> Db;
    std::vector<TGamesChange> Changes;
    Halix::TScopedConnection Listener;

    void SetUp() override
    {
        fs::create_directories(Replays);
        SetReplayDirectory(Replays);
        Db = OpenMatchDatabase(Dir.Path().string());
        ASSERT_TRUE(Db);
        Listener = Db->GamesChanged.Connect([this](TGamesChange Change) { Changes.push_back(Change); });
    }
    void TearDown() override
    {
        Listener.Disconnect();
        Db.reset();
        ShutdownReplayProvider(1, std::chrono::milliseconds(1));
    }
    // gameId -> "queueType|replayName|title" of every row.
    std::map<int64_t, std::string> Games()
    {
        std::map<int64_t, std::string> Result;
        for (auto Q = Db->OpenQuery("SELECT * FROM match"); !Q->Eof(); Q->Next())
            Result[Q->AsInt64("gameId")] =
                Q->AsString("queueType") + "|" + Q->AsString("replayName") + "|" + Q->AsString("title");
        return Result;
    }
};

} // namespace

TEST_F(DatabaseReplaysTest, ReplayFolderAndDatabaseAreReconciled)
{
    const MatchFixtures::TScopedTimeZone Zone("CET-1");
    WriteLrf(Replays + "game.lrf", LrfMeta(100, 1500));
    WriteLrf(Replays + "stub.lrf", LrfMeta(101, 0));
    TJson Old = LrfMeta(102, 1500);
    Old["spectatorMode"] = false;
    WriteLrf(Replays + "old.lrf", Old);
    WriteLrf(Replays + "held.lrf", LrfMeta(103, 1500));
    WriteLrf(Replays + "known.lrf", LrfMeta(104, 1500));
    WriteLrf(Replays + "notes.txt", LrfMeta(105, 1500));
    const TJson Stats =
        TJson::array({{{"NAME", "Alpha"}, {"SKIN", "Annie"}, {"TEAM", "100"}, {"WIN", "Win"}}});
    TestSupport::WriteAll(
        Replays + "match.rofl",
        ReplayFixtures::BuildRofl(TJson({{"gameLength", "1200000"}, {"statsJson", Stats.dump()}}).dump(), 106,
                                  "k", {{4, 1, "c"}}));
    // A stub's time is its file's: one instant, whatever the local clock says.
    const auto StubTime =
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1500000000)));
    fs::last_write_time(Replays + "stub.lrf", StubTime);

    const std::string Gone = Replays + "gone.lrf";
    ASSERT_TRUE(Db->AddGameStub(200, "euw", Halix::FromUnixMs(0), Gone, "Stub of a deleted file"));
    TMatch Recorded;
    Recorded.GameId = 201;
    Recorded.Server = "euw";
    Recorded.Duration = 100;
    Recorded.Title = "Recorded";
    Recorded.ReplayName = Gone;
    ASSERT_TRUE(Db->AddMatch(Recorded));
    ASSERT_TRUE(Db->AddGameStub(202, "euw", Halix::FromUnixMs(0), "no_replay", "Stub without a file"));
    ASSERT_TRUE(Db->AddGameStub(203, "euw", Halix::FromUnixMs(0), "remote://s3:replays/replay_203_EUW.lrf",
                                "Remote"));
    ASSERT_TRUE(Db->AddGameStub(104, "euw", Halix::FromUnixMs(0), Replays + "known.lrf", "Known"));

    // The web API answers for game 100 only; every call sees the League client's grades.
    std::vector<std::pair<int64_t, TJson>> Asked;
    TDatabaseHooks Hooks;
    Hooks.AvailableGrades = [] { return std::optional<TJson>(TJson{{"grades", 1}}); };
    Hooks.RetrieveMatch = [&](TMatch& M, const TMatchData& Data) {
        Asked.emplace_back(M.GameId, Data.GradeData);
        if (M.GameId != 100)
            return false;
        M.Duration = 1800;
        M.Title = "From the web";
        M.ReplayName = Data.ReplayName;
        M.Grade = "S+";
        M.Queue = TQueue::ById(420);
        return true;
    };
    Db->SetHooks(Hooks);
    Changes.clear();

    {
        TReplayLease Held(Replays + "held.lrf", TReplayAccess::MetaData);
        ASSERT_TRUE(Held);
        Db->AddStubsForReplays();
    }

    const auto Rows = Games();
    EXPECT_EQ(Rows, (std::map<int64_t, std::string>{
                        {100, "RANKED_SOLO_5x5|" + Replays + "game.lrf|From the web"},
                        {101, "REPLAY|" + Replays + "stub.lrf|Replay (1)"},
                        {104, "REPLAY|" + Replays + "known.lrf|Known"},
                        {106, "UNKNOWN|" + Replays + "match.rofl|Spectator (1)"},
                        {201, "|no_replay|Recorded"},
                        {203, "REPLAY|remote://s3:replays/replay_203_EUW.lrf|Remote"},
                    }));
    EXPECT_EQ(Db->OpenQuery("SELECT grade FROM match WHERE gameId = 100")->AsString("grade"), "S+");
    EXPECT_EQ(BaseDatabaseCases::Column(*Db, "SELECT creation FROM match WHERE gameId = 101"),
              (std::vector<int64_t>{1500000000000}));
    EXPECT_TRUE(fs::exists(Replays + "old format/old.lrf"));
    EXPECT_FALSE(fs::exists(Replays + "old.lrf"));
    ASSERT_EQ(Asked.size(), 3u); // game, stub and rofl; not the held, known or old file
    for (const auto& [Id, Grades] : Asked)
        EXPECT_EQ(Grades, TJson({{"grades", 1}})) << Id;
    EXPECT_EQ(Changes.back(), TGamesChange::Reinitialize);

    // The default title went into the stub's file as well.
    {
        TReplayLease Stub(Replays + "stub.lrf", TReplayAccess::MetaData);
        ASSERT_TRUE(Stub);
        EXPECT_EQ(Halix::JsonStr(Stub->MetaData, "name"), "Replay (1)");
    }

    // A second pass finds nothing new; a vanished stub file takes its row along.
    Changes.clear();
    fs::remove(Replays + "stub.lrf");
    Db->AddStubsForReplays();
    EXPECT_EQ(Games().count(101), 0u);
    EXPECT_EQ(Games().count(103), 1u); // no longer held
    EXPECT_EQ(Changes.back(), TGamesChange::Reinitialize);
    Changes.clear();
    Db->AddStubsForReplays();
    EXPECT_TRUE(Changes.empty());
}

TEST_F(DatabaseReplaysTest, ReplayHandedToTheProgramIsRegistered)
{
    WriteLrf(Replays + "a.lrf", LrfMeta(300, 1500));
    SetReplayDatabaseHooks(ReplayHooksFor(*Db));
    OpenReplayFile(Replays + "a.lrf"); // no game installed here: only the registration counts
    EXPECT_EQ(Games().count(300), 1u);

    // The same game from another file: its row follows the file.
    fs::copy_file(Replays + "a.lrf", Replays + "b.lrf");
    OpenReplayFile(Replays + "b.lrf");
    SetReplayDatabaseHooks({});
    EXPECT_EQ(Games().at(300), "RANKED_SOLO_5x5|" + Replays + "b.lrf|Spectator (1)");

    // Adding a game that is stored already changes nothing, not even the file's title.
    WriteLrf(Replays + "c.lrf", LrfMeta(300, 1500));
    {
        TReplayLease Copy(Replays + "c.lrf", TReplayAccess::MetaData);
        ASSERT_TRUE(Copy);
        EXPECT_FALSE(Db->AddFromReplay(*Copy.Get(), std::nullopt));
    }
    TReplayLease Copy(Replays + "c.lrf", TReplayAccess::MetaData);
    EXPECT_EQ(Halix::JsonStr(Copy->MetaData, "name"), "");
    EXPECT_EQ(Games().size(), 1u);
}
