/*
 * Tests the two replay readers and the game-data converter against files that the fixture helpers
 * build in memory. Each reader test writes the bytes into a temporary directory, constructs a
 * reader on that path and calls Load for reading. It then inspects the identity fields, the chunk
 * and key-frame maps, the MetaData JSON and the Damage list. The rofl tests cover the header
 * layout, the player statistics conversion, and whether bad input fails the load or is recorded as
 * damage. The replay tests cover zlib and gzip wrapping, truncated content and unreadable embedded
 * documents, and the last test calls ConvertGamePlayers directly on both player shapes.
 */
#include "Qorva/Replays/QorvaReplay.h"
#include "Qorva/Replays/RiotReplay.h"
#include "Qorva/Utils/GameData.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qorva;
using namespace ReplayFixtures;
using Halix::TJson;
using TestSupport::TTempDir;
using TestSupport::WriteAll;

namespace {

// The stats array goes in as a dumped string under statsJson, so the reader has to parse JSON held
// inside JSON. gameLength is the text "1834000", which the first test expects back as matchLength
// 1834.
std::string RoflMeta(const TJson& Stats)
{
    return TJson({{"gameLength", "1834000"}, {"gameVersion", "8.3.215.1234"}, {"statsJson", Stats.dump()}})
        .dump();
}

// Stats rows in the publisher's all-caps string form. Only the first row carries gold, items and
// kills, so the other rows exercise the defaults. TEAM 200 with WIN "Win" is expected to come back
// as team 2 with won true.
const TJson TwoPlayers = TJson::array({
    {{"NAME", "Alpha"},
     {"SKIN", "MonkeyKing"},
     {"TEAM", "200"},
     {"WIN", "Win"},
     {"GOLD_EARNED", "12000"},
     {"ITEM0", "3006"},
     {"ITEM6", "3340"},
     {"CHAMPIONS_KILLED", "7"}},
    {{"NAME", "Beta"}, {"SKIN", "Annie"}, {"TEAM", "100"}, {"WIN", "Fail"}},
    {{"NAME", "Gamma"}, {"SKIN", "Kaisa"}, {"TEAM", "100"}, {"WIN", "Fail"}},
});

} // namespace

// Each entry is an id, a kind and data. The assertions show that kind 2 is read as a key frame,
// kind 1 as a chunk, and the kind-7 entry with id 9 as neither.
TEST(RiotReplay, ReadsThePublisherLayout)
{
    TTempDir Dir;
    const auto File = (Dir / "g.rofl").string();
    WriteAll(
        File,
        BuildRofl(
            RoflMeta(TwoPlayers), 3456789012LL, "spectator-key",
            {{1, 2, "kf1"}, {4, 1, "chunk4"}, {5, 1, "chunk5"}, {4, 1, "chunk4-again"}, {9, 7, "other"}}));
    TRiotReplay R(File);
    ASSERT_TRUE(R.Load(TReplayAccess::Read)) << R.LoadError();
    EXPECT_EQ(R.GameId, 3456789012LL);
    EXPECT_EQ(R.SpectatorKey, "spectator-key");
    EXPECT_EQ(R.ClientVersion, "8.3.215.1234");
    // Neither value appears in the built file, so the reader supplies 1.82.0 and 3 itself.
    EXPECT_EQ(R.ObserverVersion, "1.82.0");
    EXPECT_EQ(R.EndStartupChunkId, 3);
    EXPECT_EQ(R.GetChunk(4), "chunk4-again"); // a later entry with the same id replaces the earlier
    EXPECT_EQ(R.GetChunk(5), "chunk5");
    EXPECT_EQ(R.GetKeyFrame(1), "kf1");
    EXPECT_FALSE(R.ContainsChunk(9));
    // This is the highest stored chunk id; the id-9 entry of another kind does not raise it.
    EXPECT_EQ(R.EndGameChunkId, 5);
    // The text "1834000" becomes 1834, and matchID repeats the game id from the header.
    EXPECT_EQ(R.MetaData["matchLength"], 1834);
    EXPECT_EQ(R.MetaData["matchID"], 3456789012LL);
    const TJson& P = R.MetaData["players"];
    ASSERT_EQ(P.size(), 3u);
    EXPECT_EQ(P[0]["summoner"], "Alpha");
    // SKIN "MonkeyKing" resolves to id 62 and to the lowercase name.
    EXPECT_EQ(P[0]["championId"], 62);
    EXPECT_EQ(P[0]["champion"], "monkeyking");
    EXPECT_EQ(P[0]["team"], 2);
    EXPECT_EQ(P[0]["won"], true);
    EXPECT_EQ(P[0]["gold"], 12000);
    // ITEM0 and ITEM6 land in item1 and item7, so slot numbers are shifted up by one.
    EXPECT_EQ(P[0]["item1"], 3006);
    EXPECT_EQ(P[0]["item7"], 3340);
    EXPECT_EQ(P[0]["kills"], 7);
    // Beta has no counters at all: a missing kill or death count reads as 0, while nodeNeutralizes
    // defaults to -1.
    EXPECT_EQ(P[1]["deaths"], 0);
    EXPECT_EQ(P[1]["nodeNeutralizes"], -1);
    // Internal names as the publisher writes them ("Kaisa" for Kai'Sa) resolve to the champion.
    EXPECT_EQ(P[2]["championId"], 145);
    EXPECT_EQ(P[2]["champion"], "kaisa");
    // The statistics parsed, so no damage is reported.
    EXPECT_TRUE(R.Damage().empty());
    // The last player (team 100) lost: team 2 won.
    EXPECT_EQ(R.MetaData["winningTeam"], 2);
}

TEST(RiotReplay, WinningTeamComesFromTheLastPlayer)
{
    // The rule traced case by case: only the last player is looked at. If that player won, their
    // team wins; if not, the other team wins (team 1 lost gives 2, team 2 lost gives 1). An empty
    // list gives 0.
    const std::tuple<TJson, int32_t> Cases[] = {
        {TJson::array({{{"team", 1}, {"won", false}}}), 2},
        {TJson::array({{{"team", 1}, {"won", true}}}), 1},
        {TJson::array({{{"team", 2}, {"won", false}}}), 1},
        {TJson::array(), 0},
    };
    for (const auto& [Players, Expected] : Cases)
        EXPECT_EQ(WinningTeamOfPlayers(Players), Expected) << Players.dump();
}

TEST(RiotReplay, DamagedFilesFail)
{
    const std::string Good = BuildRofl(RoflMeta(TwoPlayers), 1, "k", {{4, 1, "c"}});
    std::string WrongMagic = Good;
    WrongMagic[0] = 'X';
    std::string HugeTable = Good;
    // chunk count at PH + 16
    const size_t PH = 288 + RoflMeta(TwoPlayers).size();
    // These four bytes are set to a large count, so the entry table would reach far past the end
    // of the file.
    HugeTable[PH + 16] = '\xff';
    HugeTable[PH + 17] = '\xff';
    HugeTable[PH + 18] = '\xff';
    HugeTable[PH + 19] = '\x7f';
    // A cut at 200 bytes ends inside the header. A cut at PH + 20 keeps the count but none of the
    // table.
    const std::pair<const char*, std::string> Cases[] = {
        {"wrong magic", WrongMagic},
        {"truncated header", Good.substr(0, 200)},
        {"truncated payload header", Good.substr(0, PH + 20)},
        {"entry table past the end", HugeTable},
        {"metadata not JSON", BuildRofl("{oops", 1, "k", {})},
    };
    TTempDir Dir;
    // Every case reuses one path, and each must fail the load outright rather than load with
    // damage.
    for (const auto& [Name, Bytes] : Cases) {
        const auto File = (Dir / "bad.rofl").string();
        WriteAll(File, Bytes);
        TRiotReplay R(File);
        EXPECT_FALSE(R.Load(TReplayAccess::Read)) << Name;
    }
}

TEST(RiotReplay, UnreadablePlayerStatisticsAreDamageAndDeepMetadataFailsTheLoad)
{
    // 170000 nested brackets, far deeper than the 512 levels that the load error names.
    const std::string Deep = std::string(170000, '[') + std::string(170000, ']');
    TTempDir Dir;
    const auto File = (Dir / "s.rofl").string();
    const std::pair<const char*, std::string> Stats[] = {
        {"not JSON", "[{oops"}, {"not a list", "{}"}, {"nested too deep", Deep}};
    for (const auto& [Name, Text] : Stats) {
        // Here gameLength is a number rather than text, and no version is given; the load must
        // still succeed.
        WriteAll(File,
                 BuildRofl(TJson({{"gameLength", 1000}, {"statsJson", Text}}).dump(), 9, "k", {{4, 1, "c"}}));
        TRiotReplay R(File);
        ASSERT_TRUE(R.Load(TReplayAccess::Read)) << Name << ": " << R.LoadError();
        ASSERT_EQ(R.Damage().size(), 1u) << Name;
        EXPECT_NE(R.Damage()[0].find("player statistics"), std::string::npos) << R.Damage()[0];
        // A damaged statistics document does not stop the chunk table from being read.
        EXPECT_EQ(R.GetChunk(4), "c");
    }
    // The deep array now sits in the top-level metadata rather than inside statsJson, so the outer
    // parse hits the depth limit and fails the load.
    WriteAll(File, BuildRofl(R"({"gameLength":1000,"x":)" + Deep + "}", 9, "k", {{4, 1, "c"}}));
    TRiotReplay R(File);
    EXPECT_FALSE(R.Load(TReplayAccess::Read));
    EXPECT_NE(R.LoadError().find("deeper than 512"), std::string::npos) << R.LoadError();
    // After the failed load, the identity counts as unread.
    EXPECT_FALSE(R.IdentityRead());
}

TEST(QorvaReplay, ReadsZlibAndGzipFilesWithDoubledLengths)
{
    // The spectator key is expected from observers.encryptionKey here, not from the "field-key"
    // passed to the builder.
    const TJson GameData = {{"gameLength", 100},
                            {"matchVersion", "4.20.0.315"},
                            {"observers", {{"encryptionKey", "from-game-data"}}},
                            {"participants", {{{"summonerName", "P1"}, {"championId", 1}, {"teamId", 200}}}}};
    const TJson Spectator = {{"gameKey", {{"gameId", 55}}}, {"chunkTimeInterval", 30000}};
    std::string Content =
        BuildQorvaContent(55, "EUW1", GameData.dump(), "field-key", Spectator.dump(),
                          {{4, std::string(100, 'c')}, {5, "five"}, {4, "dup"}}, {{1, "kf"}});
    TTempDir Dir;
    // The same content is written once zlib-wrapped and once gzip-wrapped, and both must give
    // identical results.
    for (bool Gzip : {false, true}) {
        const auto File = (Dir / (Gzip ? "g.replay" : "z.replay")).string();
        WriteAll(File, Compress(Content, Gzip));
        TQorvaReplay R(File);
        ASSERT_TRUE(R.Load(TReplayAccess::Read)) << R.LoadError();
        EXPECT_EQ(R.GameId, 55);
        EXPECT_EQ(R.Server, "EUW1");
        EXPECT_EQ(R.SpectatorKey, "from-game-data");
        EXPECT_EQ(R.ClientVersion, "4.20.0.315");
        // 1.82.89 is not in the input; the reader supplies it.
        EXPECT_EQ(R.ObserverVersion, "1.82.89");
        EXPECT_EQ(R.GetChunk(4), std::string(100, 'c')); // stored length 200
        EXPECT_EQ(R.GetChunk(5), "five");
        EXPECT_EQ(R.GetKeyFrame(1), "kf");
        EXPECT_EQ(R.EndGameChunkId, 5);
        EXPECT_EQ(R.MetaData["players"][0]["team"], 2);
        EXPECT_EQ(Halix::JsonInt(R.SpectatorMetaData, "gameKey.gameId"), 55);
    }
}

TEST(QorvaReplay, ATruncatedContentKeepsWhatWasReadAndGarbageFails)
{
    const std::string Content =
        BuildQorvaContent(56, "na", "{}", "key", "{}", {{4, "abcd"}, {5, "efgh"}}, {});
    TTempDir Dir;
    const auto File = (Dir / "t.replay").string();
    // The last 10 bytes of the uncompressed content are dropped before compressing, which loses
    // chunk 5 but keeps chunk 4.
    WriteAll(File, Compress(Content.substr(0, Content.size() - 10), false));
    TQorvaReplay R(File);
    EXPECT_TRUE(R.Load(TReplayAccess::Read));
    EXPECT_EQ(R.GameId, 56);
    EXPECT_EQ(R.GetChunk(4), "abcd");
    EXPECT_FALSE(R.ContainsChunk(5));
    EXPECT_TRUE(R.SpectatorMetaData.contains("gameKey")); // no "gameKey" stored: the default
    // Loaded, but not whole: the cut is reported.
    ASSERT_EQ(R.Damage().size(), 1u);
    EXPECT_NE(R.Damage()[0].find("cut off"), std::string::npos) << R.Damage()[0];

    // Bytes that are neither zlib nor gzip fail the load instead of being recorded as damage.
    WriteAll(File, "not compressed at all");
    TQorvaReplay Garbage(File);
    EXPECT_FALSE(Garbage.Load(TReplayAccess::Read));
}

TEST(QorvaReplay, UnreadableDocumentsAreDamage)
{
    // The game data is nested too deep and the spectator metadata is "{oops". Each becomes one
    // damage entry, in that order, and the load still succeeds.
    const std::string Deep = "{\"a\":" + std::string(170000, '[') + std::string(170000, ']') + "}";
    TTempDir Dir;
    const auto File = (Dir / "d.replay").string();
    WriteAll(File, Compress(BuildQorvaContent(57, "na", Deep, "key", "{oops", {{4, "abcd"}}, {}), false));
    TQorvaReplay R(File);
    ASSERT_TRUE(R.Load(TReplayAccess::Read)) << R.LoadError();
    EXPECT_EQ(R.GetChunk(4), "abcd");
    ASSERT_EQ(R.Damage().size(), 2u);
    EXPECT_NE(R.Damage()[0].find("game data cannot be read (nested deeper than 512"), std::string::npos)
        << R.Damage()[0];
    EXPECT_NE(R.Damage()[1].find("spectator metadata cannot be read"), std::string::npos) << R.Damage()[1];

    // A file that holds no documents at all is whole.
    WriteAll(File, Compress(BuildQorvaContent(58, "na", "", "key", "", {{4, "abcd"}}, {}), false));
    // Empty documents count as absent, not unreadable, so they add no damage.
    TQorvaReplay Empty(File);
    ASSERT_TRUE(Empty.Load(TReplayAccess::Read));
    EXPECT_TRUE(Empty.Damage().empty());
}

TEST(GameData, ConvertGamePlayersReadsBothShapes)
{
    // Player A's teamId 200 becomes team 2. Player B has neither field and gets championId 0 and
    // team 1; gameLength is not copied into the players.
    const TJson Spectator = {
        {"gameLength", 5},
        {"participants",
         {{{"summonerName", "A"}, {"championId", 7}, {"teamId", 200}}, {{"summonerName", "B"}}}}};
    const TJson Players = ConvertGamePlayers(Spectator);
    EXPECT_EQ(Players,
              TJson::parse(
                  R"([{"summoner":"A","championId":7,"team":2},{"summoner":"B","championId":0,"team":1}])"));

    // The older shape takes players from teamOne then teamTwo inside "array" wrappers. It matches
    // picks by summonerInternalName in any order and gives a lowercase champion name instead of an
    // id; the unknown id 12345 becomes "random".
    const TJson Old = TJson::parse(R"({"success": true, "data": {"game": {
        "teamOne": {"array": [{"summonerName": "One", "summonerInternalName": "one"}]},
        "teamTwo": {"array": [{"summonerName": "Two", "summonerInternalName": "two"}]},
        "playerChampionSelections": {"array": [{"summonerInternalName": "two", "championId": 62},
                                               {"summonerInternalName": "one", "championId": 12345}]}}}})");
    EXPECT_EQ(
        ConvertGamePlayers(Old),
        TJson::parse(
            R"([{"summoner":"One","champion":"random","team":1},{"summoner":"Two","champion":"monkeyking","team":2}])"));

    // The same shape with plain arrays instead of "array" wrappers, and _success in place of
    // success, is read too.
    const TJson OldPlain = TJson::parse(R"({"data": {"_success": 1, "game": {
        "teamOne": [{"summonerName": "One", "summonerInternalName": "one"}], "teamTwo": [],
        "playerChampionSelections": [{"summonerInternalName": "one", "championId": 62}]}}})");
    EXPECT_EQ(ConvertGamePlayers(OldPlain)[0]["champion"], "monkeyking");
    // A document in neither shape gives an empty array.
    EXPECT_EQ(ConvertGamePlayers(TJson::parse(R"({"other": 1})")), TJson::array());
}
