/*
 * Table-driven checks of the game tables: client version comparison, the season a time in
 * milliseconds falls in, season spans and names, and queue lookups by id and by name. Each failing
 * case prints its input.
 */
#include "Qorva/Utils/LoLTables.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace Qorva;

TEST(LoLTablesTest, CompareClientVersions)
{
    // Results are -1, 0 or 1. Components compare as numbers, so 10 beats 9 in "8.10.1" against
    // "8.9.300". Non-digits are skipped, and an empty version ranks below "8.5".
    const std::tuple<const char*, const char*, int> Cases[] = {
        {"8.5.220.3190", "8.5.219.1000", 0}, // patch only
        {"8.6.1.1", "8.5.9.9", 1},
        {"8.5.9.9", "8.6.1.1", -1},
        {"1.0.0.2", "1.0.0.1", 1}, // old clients compare all four components
        {"1.0.0.1", "1.0.0.1", 0},
        {"8.10.1", "8.9.300", 1}, // 8.010 against 8.009
        {"", "", 0},
        {"7.a24", "7.24", 0}, // only digits count
        {"8.5", "", 1},
    };
    for (const auto& [A, B, Expected] : Cases)
        EXPECT_EQ(CompareClientVersions(A, B), Expected) << A << " vs " << B;
}

TEST(LoLTablesTest, SeasonOfBoundaries)
{
    // The pairs mark the last and first millisecond around each boundary; a time far in the future
    // still gives the last season.
    const std::tuple<int64_t, const char*> Cases[] = {
        {0, "PRESEASON1"},
        {1278971999999, "PRESEASON1"},
        {1278972000000, "SEASON1"},
        {1514764800000, "PRESEASON2018"}, // 2018-01-01 00:00 UTC
        {1516057199999, "PRESEASON2018"},
        {1516057200000, "SEASON2018"}, // 2018-01-15 23:00 UTC, c = 15160572
        {1447196499999, "SEASON2015"}, // c = 14471964, last of season 2015
        {1447196500000, "PRESEASON2016"},
        {4102444800000, "SEASON2018"},
    };
    for (const auto& [Time, Expected] : Cases)
        EXPECT_EQ(SeasonOf(Time), Expected) << Time;
}

TEST(LoLTablesTest, SeasonSpansAreExactlyWhatSeasonOfGives)
{
    // Both ends of each span map back to the season, and one millisecond outside maps elsewhere.
    // The exceptions are before the first season and after the last, which have no neighbor there.
    for (int32_t I = FirstSeasonIndex; I <= LastSeasonIndex; ++I) {
        const std::string Name = SeasonName(I);
        const auto Span = SeasonSpanMs(Name);
        ASSERT_TRUE(Span) << Name;
        EXPECT_EQ(SeasonOf(Span->first), Name);
        EXPECT_EQ(SeasonOf(Span->second), Name);
        if (I > FirstSeasonIndex) {
            EXPECT_NE(SeasonOf(Span->first - 1), Name);
        }
        if (I < LastSeasonIndex) {
            EXPECT_NE(SeasonOf(Span->second + 1), Name);
        }
    }
    // A display name is not accepted.
    EXPECT_FALSE(SeasonSpanMs("Season 7"));
}

TEST(LoLTablesTest, SeasonNames)
{
    EXPECT_EQ(SeasonDisplayName("SEASON2014"), "Season 4");
    EXPECT_EQ(SeasonInternalName("Preseason 8"), "PRESEASON2018");
    EXPECT_EQ(SeasonDisplayName("season2014"), "season2014"); // case-sensitive, unknown unchanged
    EXPECT_EQ(SeasonInternalName("Season 9"), "Season 9");
    // Index -4 gives the first season and 11 the last; 12 and -5 give neither.
    EXPECT_EQ(SeasonName(-4), "PRESEASON1");
    EXPECT_EQ(SeasonName(11), "SEASON2018");
    EXPECT_NE(SeasonName(12), "SEASON2018");
    EXPECT_NE(SeasonName(-5), "PRESEASON1");
}

TEST(LoLTablesTest, QueueLookups)
{
    EXPECT_EQ(TQueue::ByInternalName("ranked_solo_5x5").ExternalName, "Ranked Solo/Duo 5v5");
    EXPECT_TRUE(TQueue::ByInternalName("TEAM_BUILDER_RANKED_SOLO").IsRanked);
    EXPECT_EQ(TQueue::ByInternalName("Custom").Id(), 0); // through the display name
    // An unknown internal name gives id -2, keeps the name as its external name and is not ranked.
    const TQueue Unknown = TQueue::ByInternalName("SOMETHING_NEW");
    EXPECT_EQ(Unknown.Id(), -2);
    EXPECT_EQ(Unknown.ExternalName, "SOMETHING_NEW");
    EXPECT_FALSE(Unknown.IsRanked);

    EXPECT_EQ(TQueue::ById(450).InternalName(), "ARAM_5x5");
    EXPECT_EQ(TQueue::ById(6).ExternalName, "Ranked Team 5v5");
    EXPECT_TRUE(TQueue::ById(6).IsTeamRanked);
    // 950 and 91 share an internal name; ById must still find each by its own id.
    EXPECT_EQ(TQueue::ById(950).ExternalName, "Doom Bots (Voting)");
    // An unknown id keeps its number.
    const TQueue Missing = TQueue::ById(12345);
    EXPECT_EQ(Missing.Id(), 12345);
    EXPECT_FALSE(Missing.IsRanked);
    // Whatever the interface language: the unknown queue's own names, never a translated text.
    EXPECT_EQ(Missing.InternalName(), "UNKNOWN");
    EXPECT_EQ(Missing.ExternalName, "unknown");

    // Lists every internal name of the queue, each in single quotes. A quote inside a name is
    // doubled, as SQL string literals need.
    EXPECT_EQ(TQueue::ById(65).QueryString(),
              "'ARAM_5x5', 'ARAM_UNRANKED_5x5', 'ARAM', 'BILGEWATER_ARAM_5x5'");
    EXPECT_EQ(TQueue::ByExternalName("it's").QueryString(), "'it''s'");
    EXPECT_TRUE(TQueue::ById(7).IsBot());
    EXPECT_FALSE(TQueue::ById(420).IsBot());
    EXPECT_EQ(Queues().size(), 50u);
    EXPECT_EQ(Queues().back().ExternalName, "Snow ARURF");
}
