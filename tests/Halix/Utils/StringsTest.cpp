#include "Halix/Utils/Strings.h"

#include <gtest/gtest.h>

using namespace Halix;

TEST(StringsTest, DecodeTextBytesHonoursByteOrderMarks)
{
    EXPECT_EQ(DecodeTextBytes("\xEF\xBB\xBFh\xC3\xA9"), "h\xC3\xA9");
    EXPECT_EQ(DecodeTextBytes(std::string("\xFF\xFEh\0\xE9\0", 6)), "h\xC3\xA9");
    EXPECT_EQ(DecodeTextBytes(std::string("\xFE\xFF\0h\0\xE9", 6)), "h\xC3\xA9");
    EXPECT_EQ(DecodeTextBytes("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC"); // Windows-1252
    EXPECT_EQ(DecodeTextBytes(""), "");
}

TEST(StringsTest, Utf16RoundTripsAstralCharacters)
{
    const std::string Text = "a\xF0\x9F\x98\x80\xED\x95\x9C"; // a, an emoji, a Hangul syllable
    EXPECT_EQ(Utf8ToUtf16(Text).size(), 4u);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(Text)), Text);
}

TEST(StringsTest, SplittingAndParsing)
{
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Split(",a,", ','), (std::vector<std::string>{"", "a", ""}));
    EXPECT_EQ(ParseInt64("-12"), -12);
    EXPECT_FALSE(ParseInt64("12x").has_value());
    EXPECT_FALSE(ParseInt32("4294967296").has_value());
    EXPECT_TRUE(SameText("MonkeyKing", "monkeyking"));
    EXPECT_TRUE(StartsText("lang_", "LANG_eng"));
    EXPECT_EQ(Trim("  x \r\n"), "x");
}
