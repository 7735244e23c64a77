// quillane2-cli db: importing a folder of replay files into a data folder's match database,
// listing the games, checking a sound and a damaged database, and the exit codes.
#include "Halix/Utils/Json.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"
#include "e2e/CliRun.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using Halix::TJson;

namespace {

// Builds "quillane2-cli db <Args> --data '<Data>'" for sh, so Args must already be quoted by the
// caller; only the data path is single-quoted here.
TestSupport::TCliRun Db(const std::string& Args, const fs::path& Data)
{
    return TestSupport::RunCommand(TestSupport::CliProgram() + " db " + Args + " --data '" + Data.string() +
                                   "'");
}

void WriteLrf(const fs::path& File, int64_t GameId, int32_t MatchLength, const char* Region)
{
    // Only GameId, MatchLength and Region vary between fixtures, so the two games differ in just
    // those fields and the listing checks below can tell them apart.
    const TJson Meta = {{"matchID", GameId},
                        {"region", Region},
                        {"encryptionKey", "key"},
                        {"matchLength", MatchLength},
                        {"timestamp", 1516057200},
                        {"queueType", "RANKED_SOLO_5x5"},
                        {"summonerName", "The User"},
                        {"players", TJson::array({{{"summoner", "Other"}, {"team", 1}, {"championId", 1}}})}};
    TestSupport::WriteAll(File, ReplayFixtures::BuildLrf(Meta.dump(), ""));
}

} // namespace

TEST(DbCli, ImportListAndCheck)
{
    TestSupport::TTempDir Dir;
    const fs::path Replays = Dir / "replays";
    const fs::path Data = Dir / "data";
    fs::create_directories(Replays);
    WriteLrf(Replays / "game.lrf", 11, 1500, "euw");
    WriteLrf(Replays / "stub.lrf", 12, 0, "kr");
    // Of the four files, notes.txt is not counted at all because its name is not a replay's, while
    // broken.rofl counts as failed and makes the import exit 1.
    TestSupport::WriteAll(Replays / "broken.rofl", "not a replay");
    TestSupport::WriteAll(Replays / "notes.txt", "not a replay name");

    TestSupport::TCliRun Import = Db("import '" + Replays.string() + "'", Data);
    EXPECT_EQ(Import.Code, 1) << Import.Err; // the broken file
    EXPECT_NE(Import.Out.find("2 added, 0 already known, 0 skipped, 1 failed"), std::string::npos)
        << Import.Out;
    EXPECT_NE(Import.Err.find("broken.rofl"), std::string::npos) << Import.Err;
    EXPECT_TRUE(fs::exists(Data / "games_new.db"));

    // Again: the games are known; a single file works too.
    Import = Db("import '" + (Replays / "game.lrf").string() + "'", Data);
    EXPECT_EQ(Import.Code, 0) << Import.Err;
    EXPECT_NE(Import.Out.find("0 added, 1 already known"), std::string::npos) << Import.Out;

    const TestSupport::TCliRun List = Db("list --json", Data);
    ASSERT_EQ(List.Code, 0) << List.Err;
    const auto Games = Halix::JsonParse(List.Out);
    // Both imports together leave exactly two games: importing game.lrf again adds no duplicate.
    ASSERT_TRUE(Games && Games->is_array() && Games->size() == 2) << List.Out;
    EXPECT_EQ((*Games)[0]["gameId"], 11);
    EXPECT_EQ((*Games)[0]["region"], "EUW");
    // The listed date is the metadata's timestamp in UTC, in ISO 8601 form.
    EXPECT_EQ((*Games)[0]["date"], "2018-01-15T23:00:00Z");
    EXPECT_EQ((*Games)[0]["queue"], "RANKED_SOLO_5x5");
    EXPECT_EQ((*Games)[0]["outcome"], "unknown");
    // The replay is stored as an absolute path, linking the game back to the file it came from.
    EXPECT_EQ((*Games)[0]["replay"], fs::absolute(Replays / "game.lrf").string());
    // Both files name the same queueType, yet the game with match length 0 is expected under queue
    // REPLAY.
    EXPECT_EQ((*Games)[1]["queue"], "REPLAY");
    EXPECT_EQ((*Games)[1]["region"], "KR");
    const TestSupport::TCliRun Text = Db("list", Data);
    EXPECT_NE(Text.Out.find("2 games"), std::string::npos) << Text.Out;

    const TestSupport::TCliRun Check = Db("check", Data);
    EXPECT_EQ(Check.Code, 0) << Check.Err;
    EXPECT_NE(Check.Out.find("Integrity:     ok"), std::string::npos) << Check.Out;

    // import without a path and the unknown subcommand vacuum are both usage errors, which end
    // with 2 rather than 1.
    EXPECT_EQ(Db("import", Data).Code, 2);
    EXPECT_EQ(Db("vacuum", Data).Code, 2);
}

TEST(DbCli, CheckReportsADamagedFileAndKeepsIt)
{
    TestSupport::TTempDir Dir;
    fs::create_directories(Dir / "data");
    // 8192 bytes that are not a database, kept so the file can be compared after check.
    const std::string Junk(8192, 'x');
    TestSupport::WriteAll(Dir / "data" / "games_new.db", Junk);
    const TestSupport::TCliRun Check = Db("check", Dir / "data");
    EXPECT_EQ(Check.Code, 1);
    EXPECT_NE(Check.Err.find("games_new.db"), std::string::npos) << Check.Err;
    // check only reports: the damaged file stays byte for byte as it was, and list then fails with
    // 1 as well.
    EXPECT_EQ(TestSupport::ReadAll(Dir / "data" / "games_new.db"), Junk);
    EXPECT_EQ(Db("list", Dir / "data").Code, 1);
}
