/*
 * Checks the JSON helpers. Path reads such as a.b[1].c fall back to a default instead of throwing.
 * JsonAt builds missing objects and arrays along a path, and parsing reports failure instead of
 * throwing. The file also checks the nesting limit MaxJsonDepth, how bytes that are not UTF-8 are
 * dumped, and that parsed objects keep their key order.
 */
#include "Halix/Utils/Json.h"

#include <gtest/gtest.h>

using namespace Halix;

TEST(JsonTest, ReadsPathsWithDefaults)
{
    const TJson Doc = JsonParseObject(R"({"gameData":{"queue":{"id":420}},
        "participants":[{"summonerName":"A"},{"summonerName":"B","teamId":"200"}],
        "big":9007199254740993, "flag":true, "ratio":0.5, "text":"x"})");
    EXPECT_EQ(JsonInt(Doc, "gameData.queue.id"), 420);
    EXPECT_EQ(JsonStr(Doc, "participants[1].summonerName"), "B");
    EXPECT_EQ(JsonInt(Doc, "participants[1].teamId"), 200); // number stored as text
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so JsonInt64 must read it
    // as an integer. It does not fit in 32 bits, so JsonInt gives the default.
    EXPECT_EQ(JsonInt64(Doc, "big"), 9007199254740993LL);
    EXPECT_EQ(JsonInt(Doc, "big", -7), -7); // does not fit
    EXPECT_TRUE(JsonBool(Doc, "flag"));
    EXPECT_DOUBLE_EQ(JsonDouble(Doc, "ratio"), 0.5);
    EXPECT_EQ(JsonStr(Doc, "gameData.queue.id"), "420");
    // Missing steps, wrong kinds and malformed paths all give the default.
    EXPECT_EQ(JsonStr(Doc, "participants[2].summonerName", "none"), "none");
    EXPECT_EQ(JsonStr(Doc, "participants[x]", "none"), "none");
    EXPECT_EQ(JsonStr(Doc, "participants[1", "none"), "none");
    EXPECT_EQ(JsonInt(Doc, "text", 5), 5);
    EXPECT_EQ(JsonInt(Doc, "gameData.queue.id.deeper", 5), 5);
    EXPECT_TRUE(JsonArray(Doc, "gameData").empty());
}

TEST(JsonTest, JsonAtCreatesTheWay)
{
    TJson Doc;
    JsonAt(Doc, "a.b[2].c") = 7;
    // Index 2 pads the new array with two nulls before the new object.
    EXPECT_EQ(Doc.dump(), R"({"a":{"b":[null,null,{"c":7}]}})");
}

TEST(JsonTest, ParsingNeverThrows)
{
    EXPECT_FALSE(JsonParse("{").has_value());
    EXPECT_TRUE(JsonParseObject("[1,2]").empty());
    EXPECT_TRUE(JsonParseObject("not json").is_object());
    // Commas before ] or } are dropped, but not those inside strings.
    EXPECT_EQ(JsonParseObject(JsonStripTrailingCommas(R"({"a":[1,2,],"b":"x,}",})")).dump(),
              R"({"a":[1,2],"b":"x,}"})");
}

TEST(JsonTest, NestingDeeperThanTheLimitIsRefused)
{
    const auto Nest = [](size_t Depth, std::string_view Open, std::string_view Close) {
        std::string S;
        for (size_t I = 0; I < Depth; ++I)
            S += Open;
        if (Open.size() > 1)
            S += "1";
        for (size_t I = 0; I < Depth; ++I)
            S += Close;
        return S;
    };
    EXPECT_TRUE(JsonParse(Nest(MaxJsonDepth, "[", "]")).has_value());
    // Here every level is an object inside one outer array, so MaxJsonDepth - 1 objects plus the
    // array is exactly the limit. One object more fails below.
    EXPECT_TRUE(JsonParse("[" + Nest(MaxJsonDepth - 1, "{\"a\":", "}") + "]").has_value());
    std::string Error;
    EXPECT_FALSE(JsonParse(Nest(MaxJsonDepth + 1, "[", "]"), &Error).has_value());
    EXPECT_NE(Error.find("deeper than 512"), std::string::npos) << Error;
    EXPECT_FALSE(JsonParse("[" + Nest(MaxJsonDepth, "{\"a\":", "}") + "]").has_value());
    // 170,000 levels in a 1 MB file: the copy or dump of such a document overflowed the stack.
    EXPECT_TRUE(JsonParseObject("{\"a\":" + Nest(170000, "[", "]") + "}").empty());
    // Brackets inside strings are text, escaped quotes included.
    const std::string InText = "{\"a\":\"" + std::string(100000, '[') + "\\\"[{\"}";
    ASSERT_TRUE(JsonParse(InText).has_value());
    // 100,000 brackets, then the escaped quote, [ and {, give 100,003 characters.
    EXPECT_EQ(JsonStr(*JsonParse(InText), "a").size(), 100003u);
    std::string Bad;
    EXPECT_FALSE(JsonParse("{", &Bad).has_value());
    EXPECT_FALSE(Bad.empty());
}

TEST(JsonTest, DumpReplacesBytesThatAreNotUtf8)
{
    const TJson Doc = {{"version", std::string("1.\xff\xfe")}, {"n", 1}};
    const auto Back = JsonParse(JsonDump(Doc));
    ASSERT_TRUE(Back.has_value());
    // Each of the two bad bytes becomes U+FFFD, which is three bytes in UTF-8.
    EXPECT_EQ(JsonStr(*Back, "version"), "1.\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(JsonDump(TJson{{"a", 1}}, 2), "{\n  \"a\": 1\n}");
}

TEST(JsonTest, OrderedDocumentsRoundTrip)
{
    const std::string Text = R"({"z":1,"a":2,"m":{"y":1,"b":2}})";
    EXPECT_EQ(JsonParseObject(Text).dump(), Text);
}
