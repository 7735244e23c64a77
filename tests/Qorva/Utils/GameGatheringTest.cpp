// The values of the overlay's averages row, and what a player that cannot be added does to it.
#include "Qorva/Utils/GameGathering.h"

#include "Halix/Classes/LogFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Qorva;

// Builds a summoner with only team, level and role set. Its ratings stay at their defaults, which
// the averages do not count.
std::shared_ptr<TSummoner> Player(int32_t Team, int32_t Level, int32_t Role)
{
    auto S = std::make_shared<TSummoner>();
    S->TeamId = Team;
    S->Level = Level;
    S->Role = Role;
    return S;
}

// Team 1 counts Gold and Unranked but not the bot. Levels 40 + 31 give 71, the ratings come from
// Gold alone, and season 8 gives 6 wins and 4 losses. RoleGames takes Gold's third entry, 7, for
// role 3. AllRoleGames adds every entry, 1 + 2 + 7 + 5 = 15, and Unranked's role 0 adds nothing to
// RoleGames.
TEST(TeamAverages, SumsOverThePlayersOfATeamThatAreNotBots)
{
    auto Gold = Player(1, 40, 3);
    Gold->SoloQueueRating.Tier = 3; // Gold II 50 LP: 1350
    Gold->SoloQueueRating.Division = 2;
    Gold->SoloQueueRating.LeaguePoints = 50;
    Gold->SoloQueueRating.Valid = true;
    Gold->FlexRating5v5.Tier = 6; // Master 120 LP: 2620
    Gold->FlexRating5v5.LeaguePoints = 120;
    Gold->FlexRating5v5.Valid = true;
    Gold->Season(8).Wins = 6;
    Gold->Season(8).Losses = 4;
    Gold->Season(7).Wins = 1;
    Gold->Season(7).Losses = 9;
    Gold->RoleGames = {1, 2, 7, 0, 0};
    Gold->RecentWins = 7;
    Gold->RecentLosses = 3;
    auto Unranked = Player(1, 31, 0); // no role: none of his games count for it
    Unranked->RoleGames = {5, 0, 0, 0, 0};
    auto Bot = Player(1, 1, 2);
    Bot->Bot = true;
    Bot->RecentWins = 50;
    auto Other = Player(2, 99, 1);
    const std::vector Players = {Gold, Unranked, Bot, Other};

    const TTeamAverages T = TeamAverages(Players, 1, 8);
    EXPECT_EQ(T.Summoners, 2);
    EXPECT_EQ(T.LevelSum, 71);
    EXPECT_EQ(T.SoloRatings, 1);
    EXPECT_EQ(T.SoloRatingSum, 1350);
    EXPECT_EQ(T.FlexRatings, 1);
    EXPECT_EQ(T.FlexRatingSum, 2620);
    EXPECT_EQ(T.SeasonWins, 6);
    EXPECT_EQ(T.SeasonLosses, 4);
    EXPECT_EQ(T.RoleGames, 7);
    EXPECT_EQ(T.AllRoleGames, 15);
    EXPECT_EQ(T.RecentWins, 7);
    EXPECT_EQ(T.RecentLosses, 3);
    EXPECT_EQ(TeamAverages(Players, 1, 7).SeasonLosses, 9) << "the selected season";
    EXPECT_EQ(TeamAverages(Players, 2, 8).LevelSum, 99);
}

// Season 9 is missing, so each player throws std::out_of_range. The error is logged with team,
// season and role, as in "(1, 9,3)", and the whole player is left out, so not even his level
// reaches the sum.
TEST(TeamAverages, APlayerThatCannotBeAddedIsLoggedAndLeftOut)
{
    TestSupport::TTempDir Dir;
    Halix::TLogFile Log(Dir.Path().string() + "/", "Test");
    Halix::SetProgramLog(&Log);
    const std::vector Players = {Player(1, 30, 3), Player(1, 40, 2)};
    TTeamAverages T;
    EXPECT_NO_THROW(T = TeamAverages(Players, 1, 9)); // no such season
    Halix::SetProgramLog(nullptr);
    EXPECT_EQ(T.Summoners, 0);
    EXPECT_EQ(T.LevelSum, 0) << "nothing of a player that failed half-way";
    int Lines = 0;
    for (const auto& Line : Log.Lines())
        Lines += Line.find("std::out_of_range calculating averages (1, 9,3)") != std::string::npos ||
                 Line.find("std::out_of_range calculating averages (1, 9,2)") != std::string::npos;
    EXPECT_EQ(Lines, 2);
}

TEST(Keystone, TheFirstKeystoneAmongThePerks)
{
    // The first number in the list that is a keystone is returned. A string entry is not taken,
    // and an object gives 0.
    EXPECT_EQ(KeystoneOf(Halix::TJson::parse("[8126, 8139, 8112, 8005]")), 8112);
    EXPECT_EQ(KeystoneOf(Halix::TJson::parse("[8126, \"8112\", 8139]")), 0);
    EXPECT_EQ(KeystoneOf(Halix::TJson::parse("{}")), 0);
}

} // namespace
