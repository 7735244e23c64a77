// A player's statistics through the facade against the stand-in web API: which requests each
// kind of player causes, and that every path reports the same progress.
#include "Halix/Classes/LogFile.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/LoLAPI/RiotAPI.h"
#include "Qorva/LoLAPI/SummonerStatistics.h"
#include "Qorva/Utils/Deployment.h"
#include "TestSupport.h"
#include "fakes/FakeWebApi.h"

#include <gtest/gtest.h>

namespace {

using namespace Qorva;
using Fakes::TFakeWebApi;

// One attempt and a 10 ms wait keep failures quick. Web serves only "eune".
class SummonerStatisticsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ClearDeploymentSettings();
        Halix::SetProgramLog(&Log);
        Web.Start({"eune"});
        TLoLAPI::RegisterAPI(std::make_shared<TRiotAPI>(
            TRiotAPIOptions{.Attempts = 1, .RetryWaitMs = 10, .ReadTimeoutMs = 5000}));
    }
    void TearDown() override
    {
        TLoLAPI::ClearRegisteredAPIs();
        Web.Stop();
        Halix::SetProgramLog(nullptr);
        ClearDeploymentSettings();
    }
    // Adds up every progress step reported through the callback. Each test compares the total with
    // StatisticsSteps to show that every path reports the full progress.
    int32_t Gather(TSummoner& S, int32_t Season = CurrentSeason)
    {
        int32_t Steps = 0;
        GetStatistics(S, Season, [&Steps](int32_t N) { Steps += N; });
        return Steps;
    }
    // True only when every season has both its stats and its tier loaded; an empty SeasonInfo also
    // gives true.
    static bool AllLoaded(const TSummoner& S)
    {
        for (const auto& Info : S.SeasonInfo)
            if (!Info.StatsLoaded || !Info.TierLoaded)
                return false;
        return true;
    }

    TestSupport::TTempDir Dir;
    Halix::TLogFile Log{Dir.Path().string() + "/", "Test"};
    TFakeWebApi Web;
};

TEST_F(SummonerStatisticsTest, ARankedPlayerGetsEverythingAndABotNothingButLoadedFlags)
{
    TSummoner Ranked(TAccount(TFakeWebApi::RecordedName, "eune", TFakeWebApi::RecordedSummonerId));
    Ranked.Champion = ChampionByKey(38);
    // Asked for season 6, the player's level is read by id because it was unknown. One league
    // request and one mastery request are made.
    EXPECT_EQ(Gather(Ranked, 6), StatisticsSteps);
    EXPECT_EQ(Ranked.Level, 30) << "read by id: the level was unknown";
    EXPECT_TRUE(Ranked.SoloQueueRating.Valid);
    EXPECT_EQ(Web.RequestCount("/league/v3/positions"), 1U);
    EXPECT_EQ(Web.RequestCount("/champion-mastery/"), 1U);

    // A bot (even one that carries an id) and a player without an id ask nothing.
    const size_t Before = Web.Requests().size();
    TSummoner Bot(TAccount("Annie Bot", "eune", 77));
    Bot.Bot = true;
    TSummoner Unknown(TAccount("Nobody", "eune", 0));
    for (TSummoner* S : {&Bot, &Unknown}) {
        EXPECT_EQ(Gather(*S), StatisticsSteps);
        EXPECT_TRUE(AllLoaded(*S));
        ReloadRankedStats(*S, 5);
    }
    EXPECT_EQ(Web.Requests().size(), Before);
}

TEST_F(SummonerStatisticsTest, BelowLevel30NoLeaguesAreAskedAndTheProgressIsTheSame)
{
    // At level 29 the leagues are skipped, but mastery is still asked and the progress is
    // unchanged.
    Web.AddSummoner("Rookie", 4242, 5252, 29);
    TSummoner Rookie(TAccount("Rookie", "eune", 4242));
    EXPECT_EQ(Gather(Rookie), StatisticsSteps);
    EXPECT_EQ(Rookie.Level, 29);
    EXPECT_TRUE(AllLoaded(Rookie));
    EXPECT_EQ(Web.RequestCount("/league/"), 0U);
    EXPECT_EQ(Web.RequestCount("/champion-mastery/"), 1U);
}

TEST_F(SummonerStatisticsTest, ASeasonSwitchReadsOnlyTheMissingTiers)
{
    TSummoner S(TAccount(TFakeWebApi::RecordedName, "eune", TFakeWebApi::RecordedSummonerId));
    S.Account.AccountId = TFakeWebApi::RecordedAccountId;
    S.Level = 30;
    S.Season(6).TierLoaded = true;
    const size_t Before = Web.Requests().size();
    // Only seasons whose TierLoaded flag is false cause requests.
    ReloadRankedStats(S, 6); // 6 is known; 5 is asked for
    const size_t AfterFirst = Web.Requests().size();
    EXPECT_GT(AfterFirst, Before);
    S.Season(5).TierLoaded = true;
    ReloadRankedStats(S, 6);
    EXPECT_EQ(Web.Requests().size(), AfterFirst) << "both known: nothing asked";
    // Season 12 has no tier to read, so no request is sent.
    ReloadRankedStats(S, 12); // no such season
    EXPECT_EQ(Web.Requests().size(), AfterFirst);
}

} // namespace
