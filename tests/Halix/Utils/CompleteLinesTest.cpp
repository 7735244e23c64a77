// Reading a file that is still being written: only complete lines, bounded, from an offset.
#include "Halix/Utils/CompleteLines.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using Halix::ReadCompleteLines;

TEST(CompleteLines, OnlyLinesWithTheirLineFeedAreTaken)
{
    TestSupport::TTempDir Dir;
    const auto File = Dir / "log.txt";
    TestSupport::WriteAll(File, "one\r\ntwo\nthr");
    auto R = ReadCompleteLines(File, 0, 1000);
    EXPECT_EQ(R.Lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(R.Consumed, 9U);
    R = ReadCompleteLines(File, R.Consumed, 1000);
    EXPECT_TRUE(R.Lines.empty()) << "the half-written line waits";
    EXPECT_EQ(R.Consumed, 0U);
    TestSupport::WriteAll(File, "one\r\ntwo\nthree\n");
    R = ReadCompleteLines(File, 9, 1000);
    EXPECT_EQ(R.Lines, std::vector<std::string>{"three"});
    EXPECT_EQ(R.Consumed, 6U);
}

TEST(CompleteLines, TheBoundLimitsEachReadAndNeverStalls)
{
    TestSupport::TTempDir Dir;
    const auto File = Dir / "log.txt";
    TestSupport::WriteAll(File, "aaaa\nbbbb\n" + std::string(20, 'x') + "\nc\n");
    auto R = ReadCompleteLines(File, 0, 8);
    EXPECT_EQ(R.Lines, std::vector<std::string>{"aaaa"});
    uint64_t Offset = R.Consumed;
    std::vector<std::string> All = R.Lines;
    for (int Reads = 0; Reads < 10; ++Reads) {
        R = ReadCompleteLines(File, Offset, 8);
        Offset += R.Consumed;
        All.insert(All.end(), R.Lines.begin(), R.Lines.end());
    }
    // The over-long line comes in pieces of the bound; everything is read in the end.
    EXPECT_EQ(All, (std::vector<std::string>{"aaaa", "bbbb", "xxxxxxxx", "xxxxxxxx", "xxxx", "c"}));
    EXPECT_EQ(Offset, std::filesystem::file_size(File));
}

TEST(CompleteLines, MissingOrShrunkFilesGiveNothing)
{
    TestSupport::TTempDir Dir;
    EXPECT_TRUE(ReadCompleteLines(Dir / "missing.txt", 0, 100).Lines.empty());
    TestSupport::WriteAll(Dir / "short.txt", "a\n");
    const auto R = ReadCompleteLines(Dir / "short.txt", 50, 100);
    EXPECT_TRUE(R.Lines.empty());
    EXPECT_EQ(R.Consumed, 0U);
}

} // namespace
