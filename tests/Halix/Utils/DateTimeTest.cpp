#include "Halix/Utils/DateTime.h"

#include <gtest/gtest.h>

using namespace Halix;

TEST(DateTimeTest, FormatsClassicPatterns)
{
    const TDateTime T = EncodeDateTime({2018, 5, 1, 14, 3, 59, 120});
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh-nn-ss-zzz", T), "2018-05-01 14-03-59-120");
    EXPECT_EQ(FormatDateTime("d/m/yy h:n:s", T), "1/5/18 14:3:59");
    EXPECT_EQ(FormatDateTime("\"at\" hh:nn", T), "at 14:03");
}

TEST(DateTimeTest, TextRoundTripsAndRejectsJunk)
{
    for (const TDateTime T : {EncodeDateTime({2018, 5, 1, 14, 3, 59, 120}), EncodeDate(1899, 12, 30),
                              EncodeDateTime({2030, 12, 31, 23, 59, 59, 999})})
        EXPECT_EQ(ParseDateTime(DateTimeToText(T)), T);
    EXPECT_EQ(ParseDateTime("2018-05-01"), EncodeDate(2018, 5, 1));
    EXPECT_EQ(ParseDateTime("2018-05-01T10:20:30Z"), EncodeDateTime({2018, 5, 1, 10, 20, 30, 0}));
    for (const char* Bad : {"", "2018-5-1", "2018-13-01", "2018-05-01 25:00", "2018-05-01x", "abc"})
        EXPECT_FALSE(ParseDateTime(Bad).has_value()) << Bad;
}

TEST(DateTimeTest, ConversionsAgree)
{
    EXPECT_EQ(ToUnixSeconds(EncodeDate(1970, 1, 2)), 86400);
    EXPECT_EQ(FromUnixSeconds(1525183439), EncodeDateTime({2018, 5, 1, 14, 3, 59, 0}));
    EXPECT_DOUBLE_EQ(ToDayNumber(EncodeDate(1970, 1, 1)), 25569.0);
    EXPECT_EQ(FromDayNumber(43221.5), EncodeDateTime({2018, 5, 1, 12, 0, 0, 0}));
    EXPECT_EQ(EncodeDateTime({2018, 13, 1, 0, 0, 0, 0}), EncodeDate(2019, 1, 1));
    EXPECT_EQ(DecodeDateTime(FromUnixMs(-1)).Year, 1969);
    const TDateTime U = NowUtc();
    EXPECT_EQ(LocalToUtc(UtcToLocal(U)), U);
}
