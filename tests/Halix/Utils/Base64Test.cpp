#include "Halix/Utils/Base64.h"

#include <gtest/gtest.h>

using namespace Halix;

TEST(Base64Test, EncodesAndDecodesWithPadding)
{
    const struct {
        std::string Bytes;
        std::string Text;
    } Cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(Base64Encode(C.Bytes), C.Text);
        EXPECT_EQ(Base64Decode(C.Text), C.Bytes) << C.Text;
    }
    // Long input crosses the slices the work is done in.
    std::string Long(7 << 20, '\0');
    for (size_t I = 0; I < Long.size(); ++I)
        Long[I] = static_cast<char>(I % 253);
    EXPECT_EQ(Base64Decode(Base64Encode(Long)), Long);
}

TEST(Base64Test, DecodingSkipsLineBreaksAndRefusesAnythingElse)
{
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\n"), "foobar");
    EXPECT_EQ(Base64Decode(" Zg= =\t"), "f");
    for (const char* Bad : {"Zm9", "Zm9v!", "Zg==Zm9v", "Z===", "Zm9v Y", "\xC3\xA9\xC3\xA9"})
        EXPECT_EQ(Base64Decode(Bad), std::nullopt) << Bad;
}
