/*
 * Tests the account helpers: how a name is reduced to its internal form across scripts, how the
 * display name and validity come out, which changes fire the update callback, how two accounts are
 * ordered, and the process-wide badge lists. The badge cases run under a fixture that empties
 * those lists before and after each test, because the lists are shared by everything in the
 * process. They check matching by region and name or by id, merging of new entries, reloading from
 * the shipped resource, and reads racing a writer.
 */
#include "Qorva/Classes/Account.h"

#include <gtest/gtest.h>
#include <thread>

using namespace Qorva;

namespace {

// The badge lists are global, so each case starts and ends with them empty; otherwise entries left
// by one test would change what another sees.
class BadgeTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearBadges(); }
    void TearDown() override { ClearBadges(); }
};

} // namespace

TEST(AccountTest, InternalNameRemovesSpacesAndFoldsCase)
{
    // Each pair is a raw name and the internal name it must reduce to: every space dropped and
    // letters lowered in several scripts, while a script without case passes unchanged.
    const struct {
        const char* Name;
        const char* Internal;
    } Cases[] = {
        {"Hide on Bush", "hideonbush"},
        {" Lee  Sin ", "leesin"},
        {"ÅÄÖ Ñandú", "åäöñandú"},         // Latin-1
        {"ŁUKASZ Ďurček", "łukaszďurček"}, // Latin Extended-A
        {"ΣΩΚΡΑΤΗΣ Άρης", "σωκρατησάρης"}, // Greek
        {"ИВАН Ёж", "иванёж"},             // Cyrillic
        {"ĐẠI Ương", "đạiương"},           // Vietnamese
        {"페이커 KR", "페이커kr"},         // no case
        {"", ""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(TAccount::InternalName(Case.Name), Case.Internal) << Case.Name;
    EXPECT_EQ(TAccount::Create("Some Name", "euw", 1).InternalName(), "somename");
}

TEST(AccountTest, FullDisplayNameShowsTheRegionsShortCode)
{
    // "la1" gives LAN and "EUW1" gives EUW, so the short code comes from the region text whatever
    // its case or trailing digit.
    EXPECT_EQ(TAccount::Create("Player", "la1", 5).FullDisplayName(), "Player (LAN)");
    EXPECT_EQ(TAccount::Create("Player", "EUW1", 5).FullDisplayName(), "Player (EUW)");
    // A default account is invalid while one created with id 0 is valid, so validity does not rest
    // on a known id.
    EXPECT_FALSE(TAccount().IsValid());
    EXPECT_TRUE(TAccount::Create("x", "na", 0).IsValid());
}

TEST(AccountTest, SettersAndAssignNotifyOnlyOnAChange)
{
    int Calls = 0;
    TAccount Account = TAccount::Create("Name", "euw", 7);
    Account.OnUpdate = [&Calls] { ++Calls; };

    // Setting the same name and id, and an Assign that differs only in region, fire nothing: the
    // callback follows name and id, yet the region is still copied.
    Account.SetName("Name");
    Account.SetId(7);
    Account.Assign(TAccount::Create("Name", "na", 7)); // only the region differs
    EXPECT_EQ(Calls, 0);
    EXPECT_EQ(Account.Server, "na");

    Account.SetName("name"); // names compare case-sensitively
    EXPECT_EQ(Calls, 1);
    Account.SetId(8);
    EXPECT_EQ(Calls, 2);

    TAccount Other = TAccount::Create("Other", "kr", 9);
    Other.AccountId = 1234;
    Other.OnUpdate = [] { FAIL() << "the other account's notification must not be copied"; };
    // Assign takes name, id and region but neither AccountId nor OnUpdate, as the checks below
    // show; the other account's callback would fail the test if it ran.
    Account.Assign(Other); // name and id change together: one notification
    EXPECT_EQ(Calls, 3);
    EXPECT_EQ(Account.Name(), "Other");
    EXPECT_EQ(Account.Id(), 9);
    EXPECT_EQ(Account.AccountId, 0);
    Account.OnUpdate(); // still our own binding
    EXPECT_EQ(Calls, 4);
}

TEST(AccountTest, ComparisonUsesIdsWhenBothAreKnownAndNamesOtherwise)
{
    // Sign is the expected result of CompareAccounts(A, B); the loop also checks that the swapped
    // pair gives the negated sign, so each case tests both directions.
    const struct {
        TAccount A, B;
        int32_t Sign;
    } Cases[] = {
        {TAccount("Some Name", "euw", 0), TAccount("somename", "EUW1", 0), 0},
        {TAccount("Some Name", "euw", 5), TAccount("so me NAME", "eu", 0), 0}, // one id unknown: by name
        {TAccount("Some Name", "euw", 5), TAccount("Renamed", "euw", 5), 0},   // both ids: by id
        {TAccount("Same", "euw", 5), TAccount("Same", "euw", 6), -1},
        {TAccount("Same", "euw", 5), TAccount("Same", "na", 5), -1}, // region first
        {TAccount("b", "kr", 0), TAccount("a", "kr", 0), 1},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(CompareAccounts(Case.A, Case.B), Case.Sign) << Case.A.Name() << " / " << Case.B.Name();
        EXPECT_EQ(CompareAccounts(Case.B, Case.A), -Case.Sign) << Case.B.Name() << " / " << Case.A.Name();
    }
}

TEST_F(BadgeTest, EntryWithoutIdMatchesByRegionAndNormalisedName)
{
    // The blue entry has id 0, so it can match only by region and name; the red one has id 42.
    // MergeBadges returns 2, the entries added, the empty white list adding none.
    const auto Doc = Halix::JsonParseObject(R"({
        "blue": [{"id": 0, "server": "EUW1", "name": "Blue Player"}],
        "red": [{"id": 42, "server": "na", "name": "Red Player"}],
        "white": []})");
    EXPECT_EQ(MergeBadges(Doc), 2);

    const struct {
        TAccount Account;
        bool Blue, Red;
    } Cases[] = {
        {TAccount("blueplayer", "euw", 0), true, false},
        {TAccount("BLUE PLAYER", "eu", 991), true, false}, // an id does not hide a name-only entry
        {TAccount("Blue Player", "na", 0), false, false},  // other region
        {TAccount("Renamed", "NA1", 42), false, true},     // same id, whatever the name
        {TAccount("Red Player", "na", 43), false, false},  // both ids known and different
        {TAccount("red player", "na", 0), false, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Account.FullDisplayName());
        EXPECT_EQ(IsOnBadgeList(TBadge::Blue, Case.Account), Case.Blue);
        EXPECT_EQ(IsOnBadgeList(TBadge::Red, Case.Account), Case.Red);
        EXPECT_EQ(Case.Account.HasBadge(), Case.Blue || Case.Red);
    }
}

TEST_F(BadgeTest, MergeAddsOnlyNewAccountsAndSkipsBrokenElements)
{
    const auto First = Halix::JsonParseObject(R"({"white": [
        {"id": 1, "server": "kr", "name": "b"}, {"id": 0, "server": "euw", "name": "a"}]})");
    // The second merge returns 1: id 1 on "KR" is already there despite the new name, "A" on "eu"
    // matches the id-less "a" on "euw" by name, only id 2 is new, and the bare number, the entry
    // without name or id and the non-list blue value are skipped.
    EXPECT_EQ(MergeBadges(First), 2);
    const auto Second = Halix::JsonParseObject(R"({"white": [
        {"id": 1, "server": "KR", "name": "b renamed"}, {"id": 77, "server": "eu", "name": "A"},
        {"id": 2, "server": "kr", "name": "c"}, 5, {"server": "kr"}], "blue": "not a list"})");
    EXPECT_EQ(MergeBadges(Second), 1);
    const auto White = BadgeList(TBadge::White);
    ASSERT_EQ(White.size(), 3u);
    EXPECT_EQ(White[0].Name(), "a"); // euw before kr, then by id
    EXPECT_EQ(White[1].Id(), 1);
    EXPECT_EQ(White[2].Id(), 2);
}

TEST_F(BadgeTest, ShippedResourceLoads)
{
    // This red entry is not in the shipped resource, so its absence after LoadBadges shows the
    // earlier lists were dropped.
    AddBadge(TBadge::Red, TAccount("x", "euw", 1));
    EXPECT_TRUE(LoadBadges());
    EXPECT_FALSE(IsOnBadgeList(TBadge::Red, TAccount("x", "euw", 1))); // replaced, not merged
}

TEST_F(BadgeTest, ReadersAndWritersMayRunAtOnce)
{
    std::thread Writer([] {
        for (int I = 1; I <= 500; ++I)
            AddBadge(TBadge::Blue, TAccount("p" + std::to_string(I), "euw", I));
    });
    // Readers meanwhile see either the list before or after an addition (ThreadSanitizer checks
    // that every access is under the lock).
    for (int I = 1; I <= 500; ++I)
        (void)TAccount("p" + std::to_string(I), "euw", I).HasBadge();
    Writer.join();
    EXPECT_EQ(BadgeList(TBadge::Blue).size(), 500u);
    // "P 500" on "eu" with no id matches "p500" on "euw" by normalised name and region.
    EXPECT_TRUE(TAccount("P 500", "eu", 0).HasBadge());
}

TEST(AccountTest, ClientRegionsListTheirLanguages)
{
    // Every region must list at least one locale and have a code without spaces, and EUW must be
    // present with en_GB as its first locale.
    const auto Regions = ClientRegions();
    ASSERT_FALSE(Regions.empty());
    bool SawEuw = false;
    for (const auto& Region : Regions) {
        EXPECT_FALSE(Region.Locales.empty()) << Region.Code;
        EXPECT_EQ(Region.Code.find(' '), std::string::npos);
        if (Region.Code == "EUW") {
            SawEuw = true;
            EXPECT_EQ(Region.Locales.front(), "en_GB");
        }
    }
    EXPECT_TRUE(SawEuw);
}
