// The player records: rank codes, the rating that orders positions, and the season entries.
#include "Qorva/Classes/Summoner.h"

#include "Qorva/Classes/MatchCollection.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using Qorva::TQueueRating;

// Builds a rating with only tier, division and points set; every other field keeps its default, so
// these cases depend on Rating and RatingText reading just these three.
TQueueRating Rated(int32_t Tier, int32_t Division, int32_t Points)
{
    TQueueRating R;
    R.Tier = Tier;
    R.Division = Division;
    R.LeaguePoints = Points;
    return R;
}

TEST(Summoner, RatingOrdersEveryPositionAndItsTextSaysWhichOne)
{
    struct TCase {
        int32_t Tier, Division, Points, Rating;
        const char* Text;
    };
    const TCase Cases[] = {
        {1, 5, 0, 0, "Bronze V (0 LP)"},
        {1, 1, 100, 500, "Bronze I (100 LP)"}, // promotion points meet the next tier's floor
        {2, 5, 0, 500, "Silver V (0 LP)"},
        {4, 1, 6, 1906, "Platinum I (6 LP)"},
        {5, 5, 94, 2094, "Diamond V (94 LP)"},
        {5, 1, 100, 2500, "Diamond I (100 LP)"},
        {6, 1, 0, 2500, "Master I (0 LP)"},
        {6, 0, 37, 2537, "Challenger (37 LP)"}, // above 2500 only the points tell
        {7, 0, 812, 3312, "Challenger (812 LP)"},
    };
    for (const auto& C : Cases) {
        const auto R = Rated(C.Tier, C.Division, C.Points);
        // The text is streamed so a failing rating names its case in the message.
        EXPECT_EQ(R.Rating(), C.Rating) << C.Text;
        EXPECT_EQ(R.RatingText(), C.Text);
    }
}

TEST(Summoner, TierAndDivisionTextsAreExactAndCaseSensitive)
{
    // Tier codes match only as the exact upper-case words; another spelling, the empty text or an
    // unknown word all give 0.
    EXPECT_EQ(Qorva::TierFromText("BRONZE"), 1);
    EXPECT_EQ(Qorva::TierFromText("CHALLENGER"), 7);
    EXPECT_EQ(Qorva::TierFromText("Gold"), 0);
    EXPECT_EQ(Qorva::TierFromText(""), 0);
    EXPECT_EQ(Qorva::TierFromText("UNRANKED"), 0);
    EXPECT_EQ(Qorva::DivisionFromText("IV"), 4);
    EXPECT_EQ(Qorva::DivisionFromText("V"), 5);
    EXPECT_EQ(Qorva::DivisionFromText("iv"), 0);
    EXPECT_EQ(Qorva::DivisionFromText("VI"), 0);
    // A tier outside the known range falls back to the unranked key instead of failing.
    EXPECT_EQ(Qorva::TierNameKey(3), "Divisions.Gold");
    EXPECT_EQ(Qorva::TierNameKey(42), "Divisions.Unranked");
}

TEST(Summoner, APlayerOfAGameChecksItsPlaceAndCountsTheCurrentTierAsLooked)
{
    const Qorva::TAccount Account("Someone", "euw", 7);
    // Arguments are account, champion key, position and team; only the current season's entry
    // starts as loaded.
    const auto S = Qorva::TSummoner::Create(Account, 157, 3, 1);
    EXPECT_EQ(S.Champion.Key, 157);
    EXPECT_EQ(S.Index, 3);
    EXPECT_TRUE(S.Season(Qorva::CurrentSeason).TierLoaded);
    EXPECT_FALSE(S.Season(Qorva::CurrentSeason - 1).TierLoaded);
    // An unknown champion key is replaced by the placeholder key rather than rejected.
    EXPECT_EQ(Qorva::TSummoner::Create(Account, 123456, 1, 2).Champion.Key, Qorva::PlaceholderChampionKey);
    // Positions 0 and 11 and teams 0 and 3 lie outside the accepted ranges; each pair must throw,
    // with both numbers in the message as "Index/Team".
    for (const auto& [Index, Team] : {std::pair{0, 1}, {11, 1}, {1, 0}, {1, 3}}) {
        try {
            Qorva::TSummoner::Create(Account, 157, Index, Team);
            ADD_FAILURE() << Index << "/" << Team << " accepted";
        } catch (const std::invalid_argument& E) {
            EXPECT_EQ(std::string(E.what()),
                      "Invalid summoner parameters: " + std::to_string(Index) + "/" + std::to_string(Team));
        }
    }
    // Season numbers outside the kept range throw out_of_range rather than giving an empty entry.
    EXPECT_THROW(S.Season(3), std::out_of_range);
    EXPECT_THROW(S.Season(9), std::out_of_range);
}

TEST(MatchCollection, IgnoredAndListedGamesCountAsContainedAndClearForgetsAll)
{
    Qorva::TMatchCollection C;
    // Matches and replays are kept apart: an ignored or listed match id is not found by
    // ContainsReplay, and a replay id is not found by Contains.
    C.IgnoredMatches = {1};
    C.Matches[2].ChampId = 61;
    C.IgnoredReplays = {3};
    C.Replays[4] = "euw";
    EXPECT_TRUE(C.Contains(1));
    EXPECT_TRUE(C.Contains(2));
    EXPECT_FALSE(C.Contains(3));
    EXPECT_TRUE(C.ContainsReplay(3));
    EXPECT_TRUE(C.ContainsReplay(4));
    EXPECT_FALSE(C.ContainsReplay(2));
    // Map keys become JSON object keys as text, so game 2 is read under "2".
    const auto Doc = C.ToJson();
    EXPECT_EQ(Doc["Matches"]["2"]["ChampId"], 61);
    EXPECT_EQ(Doc["Replays"]["4"], "euw");
    EXPECT_EQ(Doc["IgnoredMatches"][0], 1);
    C.Clear();
    EXPECT_FALSE(C.Contains(1) || C.Contains(2) || C.ContainsReplay(3) || C.ContainsReplay(4));
}

} // namespace
