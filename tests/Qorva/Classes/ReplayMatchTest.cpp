// The replay's own match, as the database takes it when the web API has none.
#include "MatchFixtures.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Replays/Replay.h"

#include <gtest/gtest.h>
#include <string>

using namespace Qorva;
using Halix::TJson;
using MatchFixtures::TScopedTimeZone;

namespace {

class TTestReplay : public TReplay {
  public:
    using TReplay::TReplay;

  protected:
    void LoadContent() override {}
};

} // namespace

namespace {
TJson Player(const char* Name, int Team, TJson Extra = TJson::object())
{
    TJson P = {{"summoner", Name}, {"team", Team}, {"kills", 3}, {"gold", 9000}, {"won", Team == 1}};
    P.update(Extra);
    return P;
}
} // namespace

TEST(ReplayMatch, MatchFromMetadata)
{
    const TScopedTimeZone Zone("UTC0");
    TTestReplay R("/replays/r.lrf");
    R.GameId = 77;
    R.Server = "euw";
    R.MetaData["matchLength"] = 1800;
    R.MetaData["timestamp"] = 1516057200; // 15 January 2018, 23:00 UTC
    R.MetaData["queueType"] = "RANKED_SOLO_5x5";
    R.MetaData["map"] = 11;
    R.MetaData["winningTeam"] = 2;
    R.MetaData["name"] = "title";
    R.MetaData["clientVersion"] = "8.1.1";
    R.MetaData["players"] = {
        Player("Some One", 1, {{"championId", 62}, {"champion", "Annie"}}),
        Player("The User", 2, {{"champion", "Wukong"}}), Player("Third", 2),
        Player("Fourth", 1, {{"champion", "kaisa"}})}; // internal names, as the readers write
    const TMatch M = GetMatch(R, TAccount("theuser", "euw", 0));
    EXPECT_EQ(M.Duration, 1800);
    EXPECT_EQ(M.GameId, 77);
    EXPECT_EQ(M.UserIndex, 2);
    EXPECT_EQ(M.Season, "SEASON2018");
    EXPECT_EQ(M.MapId, 11);
    EXPECT_EQ(M.ReplayName, "/replays/r.lrf");
    EXPECT_EQ(Halix::ToUnixSeconds(M.Creation), 1516057200);
    ASSERT_EQ(M.Participants.size(), 4u);
    EXPECT_EQ(M.Participants[0].Champion.Key, 62); // "championId" wins over "champion"
    EXPECT_EQ(M.Participants[1].Champion.Key, 62); // by name
    EXPECT_EQ(M.Participants[2].Champion.Key, 999);
    EXPECT_EQ(M.Participants[3].Champion.Key, 145);
    EXPECT_EQ(M.Participants[1].TeamId, 200);
    EXPECT_EQ(M.Participants[0].Stats["goldEarned"], 9000);
    EXPECT_EQ(M.Participants[0].Stats["winner"], true);
    EXPECT_EQ(M.Outcome(), 1);

    const TMatchData D = GetMatchData(R, TAccount("The User", "euw", 0));
    EXPECT_FALSE(D.Spectator);
    EXPECT_EQ(D.UserId, 2);
    EXPECT_EQ(D.TeamId, 200);
    EXPECT_EQ(D.ChampId, 62);
    EXPECT_TRUE(GetMatchData(R, TAccount("Nobody", "euw", 0)).Spectator);

    TTestReplay Empty("e.lrf");
    const TMatch None = GetMatch(Empty, TAccount("x", "euw", 0));
    EXPECT_EQ(None.Duration, 0);
    EXPECT_TRUE(None.Participants.empty());
}

// The metadata's timestamp is the recording machine's wall clock; the database keeps UTC. At
// UTC+1, 23:59:59 local on 15 January 2018 is 22:59:59 UTC: still the preseason.
TEST(ReplayMatch, CreationIsUtcWhateverTheLocalTimeZone)
{
    const TScopedTimeZone Zone("CET-1");
    TTestReplay R("/replays/r.lrf");
    R.GameId = 5;
    R.MetaData["matchLength"] = 1800;
    R.MetaData["timestamp"] = 1516060799; // 2018-01-15 23:59:59 on the local clock
    R.MetaData["players"] = TJson::array({Player("The User", 1)});
    const TMatch M = GetMatch(R, TAccount("The User", "euw", 0));
    EXPECT_EQ(Halix::ToUnixMs(M.Creation), 1516057199000);
    EXPECT_EQ(M.Season, "PRESEASON2018");
    EXPECT_EQ(Halix::ToUnixMs(GetMatchData(R, TAccount("The User", "euw", 0)).Date), 1516057199000);
}
