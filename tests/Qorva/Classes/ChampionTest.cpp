/*
 * Tests the champion table: the shipped table's size, uniqueness and known entries; the exact
 * display-name lookup against the case-insensitive lookup that also takes internal names; how
 * internal names and default roles are derived; the language-dependent display name; and loads of
 * malformed JSON. A lookup that finds nothing returns the placeholder record instead of failing,
 * and most negative cases below are checked that way.
 */
#include "Qorva/Classes/Champion.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Localization.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <set>

using namespace Qorva;

TEST(ChampionTest, ShippedTableHasTheChampionsOf891AndThePlaceholderLast)
{
    // ASSERT stops the test here if the shipped table cannot be read, since every check below
    // reads it.
    ASSERT_TRUE(LoadChampionTable());
    const auto& All = ChampionTable().Champions();
    // The count includes the placeholder, which must be the last element.
    ASSERT_EQ(All.size(), 141u);
    EXPECT_EQ(All.back().Key, PlaceholderChampionKey);
    EXPECT_EQ(All.back().Name, "New champion");

    const struct {
        int32_t Key;
        const char* Name;
        const char* NameKr;
    } Known[] = {{1, "Annie", "애니"},
                 {62, "Wukong", "오공"},
                 {145, "Kai'Sa", "카이사"},
                 {64, "Lee Sin", "리 신"},
                 {516, "Ornn", "오른"}};
    for (const auto& K : Known) {
        EXPECT_EQ(ChampionByKey(K.Key).Name, K.Name);
        EXPECT_EQ(ChampionByKey(K.Key).NameKr, K.NameKr);
    }
    // insert().second is false for a value already in the set, so a repeated key or name fails,
    // and the streamed value names the offender.
    std::set<int32_t> Keys;
    std::set<std::string> Names;
    for (const auto& Champion : All) {
        EXPECT_TRUE(Keys.insert(Champion.Key).second) << Champion.Key;
        EXPECT_TRUE(Names.insert(Champion.Name).second) << Champion.Name;
        EXPECT_FALSE(Champion.NameKr.empty()) << Champion.Name;
        // DefaultRole is 1-based (1 to 5) while Roles is indexed 0 to 4, hence the -1: DefaultRole
        // 3 reads Roles[2], which must hold the full share of 100. The placeholder is left out of
        // this check.
        if (Champion.Key != PlaceholderChampionKey) { // the generator gives each its main role
            EXPECT_EQ(Champion.Roles[static_cast<size_t>(Champion.DefaultRole - 1)], 100) << Champion.Name;
        }
    }
    EXPECT_EQ(ChampionByKey(64).DefaultRole, 3); // jungle
}

TEST(ChampionTest, NameLookups)
{
    const struct {
        const char* Name;
        int32_t Key;
    } Cases[] = {
        {"MonkeyKing", 62},
        {"Wukong", 62},
        {"monkeyking", PlaceholderChampionKey},
        {"오공", 62},
        {"카이사", 145},
        {"Kai'Sa", 145},
        {"KogMaw", 96},
        {"Kogmaw", 96},
        {"kogmaw", PlaceholderChampionKey},
        {"Chogath", 31},
        {"FiddleSticks", 9},
        {"Fiddlesticks", 9},
        {"lee sin", PlaceholderChampionKey},
        {"", PlaceholderChampionKey},
    };
    // ChampionByName is case-sensitive: "MonkeyKing" and "Wukong" both give 62, but "monkeyking"
    // gives the placeholder. "KogMaw" and "Kogmaw" both succeed only because each spelling is
    // known, as "kogmaw" shows.
    for (const auto& Case : Cases)
        EXPECT_EQ(ChampionByName(Case.Name).Key, Case.Key) << Case.Name;
    // The Korean and the English key lead to the very same record.
    EXPECT_EQ(&ChampionByName("리 신"), &ChampionByName("Lee Sin"));
    // An unknown key also falls back to the placeholder record.
    EXPECT_EQ(ChampionByKey(123456).Key, PlaceholderChampionKey);

    // An internal name with no match comes back unchanged, as "monkeyking" does in lower case.
    EXPECT_EQ(DisplayNameFromInternal("AurelionSol"), "Aurelion Sol");
    EXPECT_EQ(DisplayNameFromInternal("Ahri"), "Ahri");
    EXPECT_EQ(DisplayNameFromInternal("monkeyking"), "monkeyking");
}

TEST(ChampionTest, ReplayNamesAlsoResolveInternalNamesInAnyCase)
{
    // Publisher replays name champions by their internal names ("SKIN"), our metadata by
    // InternalName: both must find the champion, not the placeholder.
    const std::pair<const char*, int32_t> Cases[] = {
        {"Kaisa", 145},
        {"kaisa", 145},
        {"KAISA", 145},
        {"Kai'Sa", 145},
        {"MonkeyKing", 62},
        {"monkeyking", 62},
        {"Wukong", 62},
        {"Nunu", 20},
        {"leesin", 64},
        {"Chogath", 31},
        {"khazix", 121},
        {"오공", 62},
        {"random", PlaceholderChampionKey},
        {"Kai Sa", PlaceholderChampionKey},
        {"", PlaceholderChampionKey},
    };
    // ChampionByAnyName ignores case ("KAISA" finds 145) but removes nothing from its input, so
    // "Kai Sa" with a space finds only the placeholder.
    for (const auto& [Name, Key] : Cases)
        EXPECT_EQ(ChampionByAnyName(Name).Key, Key) << Name;
    EXPECT_EQ(ChampionByName("Kaisa").Key, PlaceholderChampionKey); // the display lookup stays exact
}

TEST(ChampionTest, InternalNames)
{
    const struct {
        const char* Name;
        const char* Internal;
    } Cases[] = {
        {"Kha'Zix", "khazix"},      {"Dr. Mundo", "drmundo"}, {"Wukong", "monkeyking"},
        {"New champion", "random"}, {"?", "random"},          {"Jarvan IV", "jarvaniv"},
        {"Kai'Sa", "kaisa"},        {"Annie", "annie"},
    };
    // Apostrophes, dots and spaces are dropped and the rest is lower-cased ("Dr. Mundo" gives
    // "drmundo"); Wukong maps to "monkeyking", and the placeholder's name and "?" both give
    // "random".
    for (const auto& Case : Cases) {
        // The record has only Name set, so the result comes from Name alone.
        TChampion Champion;
        Champion.Name = Case.Name;
        EXPECT_EQ(InternalName(Champion), Case.Internal) << Case.Name;
    }
    // Key -1 is unknown, so this is the placeholder, whose internal name is "random".
    EXPECT_EQ(InternalName(ChampionByKey(-1)), "random");
}

TEST(ChampionTest, DisplayNameFollowsTheKoreanInterface)
{
    const TChampion& Wukong = ChampionByKey(62);
    // The language is restored at the end so later tests keep the interface language they started
    // with. Per these expectations, index 4 selects the Korean name and 0 the English one.
    const int32_t Before = Halix::CurrentLanguageIndex();
    Halix::LoadLanguage(4);
    EXPECT_EQ(DisplayName(Wukong), "오공");
    Halix::LoadLanguage(0);
    EXPECT_EQ(DisplayName(Wukong), "Wukong");
    Halix::LoadLanguage(Before);
}

TEST(ChampionTest, DefaultRoleIsTheLargestShareFirstOnTies)
{
    const struct {
        std::array<int32_t, 5> Roles;
        int32_t Role;
    } Cases[] = {
        {{28, 56, 0, 0, 0}, 2}, {{0, 0, 0, 0, 0}, 1},   {{10, 10, 30, 30, 5}, 3},
        {{0, 0, 0, 0, 1}, 5},   {{50, 0, 0, 0, 50}, 1},
    };
    // DefaultRoleOf returns the 1-based position of the largest share, the first on ties: {10, 10,
    // 30, 30, 5} gives 3, {50, 0, 0, 0, 50} gives 1, and all zeros give 1.
    for (const auto& Case : Cases)
        EXPECT_EQ(DefaultRoleOf(Case.Roles), Case.Role);

    TChampionTable Table;
    // The text begins with a UTF-8 byte-order mark and has a trailing comma before "]"; Load must
    // accept both. Role names map to fixed slots: "top" lands in Roles[0] (28) and "mid" in
    // Roles[1] (56), so the default role is 2.
    ASSERT_TRUE(
        Table.Load("\xEF\xBB\xBF[{\"key\": 7, \"name\": \"A\", \"roles\": {\"mid\": 56, \"top\": 28}},\n"
                   " {\"key\": 8, \"name\": \"B\"},\n"
                   " {\"key\": 999, \"name\": \"New champion\"},]"));
    EXPECT_EQ(Table.ByKey(7).DefaultRole, 2);
    EXPECT_EQ(Table.ByKey(7).Roles[0], 28);
    EXPECT_EQ(Table.ByKey(8).DefaultRole, 1);
    EXPECT_EQ(Table.ByName("B").Key, 8);
}

// The five texts break in different ways: a key of the wrong type, a missing key, a non-numeric
// role share, a duplicate key, and an element that is not an object. In each case Load returns
// false, writes exactly one log line, and keeps only the elements before the broken one.
TEST(ChampionTest, MalformedElementStopsTheLoadAfterOneLogLine)
{
    TestSupport::TTempDir Dir;
    // The log file goes in a temporary directory and becomes the program log, so its lines can be
    // counted. It is detached at the end because Log is a local.
    Halix::TLogFile Log(Dir.Path().string() + "/", "Test");
    Halix::SetProgramLog(&Log);
    const char* Broken[] = {
        R"([{"key": 1, "name": "A"}, {"key": "two", "name": "B"}, {"key": 3, "name": "C"}])",
        R"([{"key": 1, "name": "A"}, {"name": "B"}])",
        R"([{"key": 1, "name": "A"}, {"key": 2, "name": "B", "roles": {"mid": "lots"}}])",
        R"([{"key": 1, "name": "A"}, {"key": 1, "name": "B"}])",
        R"([{"key": 1, "name": "A"}, 17])",
    };
    for (const char* Text : Broken) {
        // Tags every failure in this loop with the text under test.
        SCOPED_TRACE(Text);
        const size_t LinesBefore = Log.Lines().size();
        TChampionTable Table;
        EXPECT_FALSE(Table.Load(Text));
        ASSERT_EQ(Log.Lines().size(), LinesBefore + 1);
        EXPECT_NE(Log.Lines().back().find("EChampionError loading champion JSon ("), std::string::npos);
        EXPECT_EQ(Table.Champions().size(), 1u); // nothing after the broken element
        // ByKey still returns a placeholder named "New champion" although this table holds no
        // placeholder element.
        EXPECT_EQ(Table.ByKey(3).Key, PlaceholderChampionKey);
        EXPECT_EQ(Table.ByKey(3).Name, "New champion");
    }
    TChampionTable Table;
    // Text that is not JSON at all fails as well; the log is not counted for this case.
    EXPECT_FALSE(Table.Load("not json"));
    Halix::SetProgramLog(nullptr);
}
