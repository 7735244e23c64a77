/*
 * Checks the general helpers with table cases and round trips: version comparison and padding, the
 * stored command line and how switches are looked up in it, stream decompression of zlib and gzip
 * data, file digests and sizes, and minute:second text. Where a helper should be symmetric, each
 * row is run both ways, so one row fixes both a sign and its mirror. Compressed input is made here
 * with zlib, so the decoder meets real streams, including cut and oversized ones. The file helpers
 * work on paths inside a TestSupport::TTempDir.
 */
#include "Halix/Utils/General.h"

#include "Halix/Utils/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace Halix;

TEST(CompareVersions, Table)
{
    // One row of the table. Depth limits how many dot-separated parts are compared, and the rows
    // with -1 compare every part. Expected is the sign of A compared with B.
    struct TCase {
        const char* A;
        const char* B;
        int32_t Depth;
        int32_t Expected;
    };
    const TCase Cases[] = {
        {"5.10.0", "5.9.0", 2, 1}, // numbers, not text: 10 > 9
        {"5.9", "5.9.0", -1, 0},   // a missing part is 0
        {"5.9.0", "5.9.1", 2, 0},  // beyond the depth nothing counts
        {"5.9.0", "5.9.1", -1, -1},
        {"8.5.220.3190", "8.5.219.1000", 2, 0},
        {"8.6.1.1", "8.5.9.9", 2, 1},
        {"1.0.0.2", "1.0.0.1", 4, 1},
        {"3.10a", "3.10", -1, 0}, // non-digits are dropped
        {"v2.9.0", "2.9.0", -1, 0},
        {"8.5.219.1000", "8.5.220.0", 4, -1}, // a large last part never outweighs the one before
        {"", "0.0", -1, 0},
        {"1.2", "1.10", 0, 0},
        {"99999999999999999999", "1", -1, 1}, // absurdly long parts do not overflow
    };
    // Each row is checked with A and B swapped as well, so the sign must flip and 0 must stay 0.
    // For example, 5.10.0 against 5.9.0 gives 1 one way and -1 the other.
    for (const auto& Case : Cases) {
        EXPECT_EQ(CompareVersions(Case.A, Case.B, Case.Depth), Case.Expected) << Case.A << " vs " << Case.B;
        EXPECT_EQ(CompareVersions(Case.B, Case.A, Case.Depth), -Case.Expected) << Case.B << " vs " << Case.A;
    }
    // PadVersion fills a version with zero parts up to four parts, so 5 becomes 5.0.0.0. A version
    // that already has four parts is left as it is.
    EXPECT_EQ(PadVersion("5.9.0"), "5.9.0.0");
    EXPECT_EQ(PadVersion("5"), "5.0.0.0");
    EXPECT_EQ(PadVersion("1.2.3.4"), "1.2.3.4");
}

TEST(CommandLine, SwitchesMatchWholeArgumentsCaseSensitively)
{
    // The first element stands for the program path. HasSwitch finds it too, since each argument
    // is matched whole and with its case.
    SetCommandLine({"/opt/q/quillane2", "/tmp/a.lrf", "--u"});
    EXPECT_TRUE(HasSwitch("--u"));
    EXPECT_TRUE(HasSwitch("/opt/q/quillane2"));
    EXPECT_FALSE(HasSwitch("--U"));
    EXPECT_FALSE(HasSwitch("--e"));
    EXPECT_FALSE(HasSwitch("-u"));
    EXPECT_EQ(FirstArgument(), "/tmp/a.lrf");
    // RawCommandLine joins the arguments with single spaces.
    EXPECT_EQ(RawCommandLine(), "/opt/q/quillane2 /tmp/a.lrf --u");
    SetCommandLine({"/opt/q/quillane2"});
    // When nothing follows the program path, FirstArgument gives an empty string.
    EXPECT_EQ(FirstArgument(), "");
}

namespace {
// Compresses Data in one Z_FINISH call at level 9. WindowBits 15 makes zlib write a zlib wrapper,
// and 15 + 16 makes it write a gzip wrapper. The buffer is deflateBound plus slack so that one
// call is enough, and it is then cut to total_out.
std::string Deflate(const std::string& Data, int WindowBits)
{
    z_stream S{};
    deflateInit2(&S, 9, Z_DEFLATED, WindowBits, 8, Z_DEFAULT_STRATEGY);
    std::string Out(deflateBound(&S, uLong(Data.size())) + 32, '\0');
    S.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    S.avail_in = uInt(Data.size());
    S.next_out = reinterpret_cast<Bytef*>(Out.data());
    S.avail_out = uInt(Out.size());
    deflate(&S, Z_FINISH);
    Out.resize(S.total_out);
    deflateEnd(&S);
    return Out;
}
} // namespace

TEST(DecompressStream, ZlibAndGzipAreDetectedBrokenDataIsRefused)
{
    std::string Data;
    for (int I = 0; I < 5000; ++I)
        Data += "chunk " + std::to_string(I) + "\n"; // more than one 2048-byte block
    EXPECT_EQ(DecompressStream(Deflate(Data, 15)), Data);
    EXPECT_EQ(DecompressStream(Deflate(Data, 15 + 16)), Data);
    // An empty payload still carries a valid header and trailer, so it decodes to an empty string.
    // Empty input, tested below, is refused instead.
    EXPECT_EQ(DecompressStream(Deflate("", 15)), "");

    const std::string Whole = Deflate(Data, 15);
    // Half of the stream lacks its end and checksum, so the call must fail rather than give back
    // part of the text.
    EXPECT_FALSE(DecompressStream(Whole.substr(0, Whole.size() / 2))) << "truncated";
    EXPECT_FALSE(DecompressStream("not compressed at all"));
    EXPECT_FALSE(DecompressStream(""));
    // The second argument caps the inflated size. The loop builds 35,000 bytes of "chunk " and
    // newlines plus 18,890 digits, 53,890 bytes in all, far over 1000.
    EXPECT_FALSE(DecompressStream(Whole, 1000)) << "inflates past the limit";
}

TEST(FileHelpers, DigestsAndSize)
{
    TestSupport::TTempDir Dir;
    TestSupport::WriteAll(Dir / "abc", "abc");
    // The expected values are the lowercase hex MD5 and SHA-256 digests of the three bytes written
    // just above.
    EXPECT_EQ(FileMD5(Dir / "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FileSHA256(Dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(FileSize(Dir / "abc"), 3);
    // A missing file gives empty digests and a size of -1 rather than an error.
    EXPECT_EQ(FileMD5(Dir / "missing"), "");
    EXPECT_EQ(FileSHA256(Dir / "missing"), "");
    EXPECT_EQ(FileSize(Dir / "missing"), -1);
    // ForceDirectories creates every missing level. DeleteQuietly then removes the tree from its
    // top folder.
    EXPECT_TRUE(ForceDirectories(Dir / "a" / "b" / "c"));
    DeleteQuietly(Dir / "a");
    EXPECT_FALSE(std::filesystem::exists(Dir / "a"));
}

TEST(MinSec, FormatAndParseBack)
{
    // Minutes are not folded into hours: 3725 seconds is 62:05. A negative value keeps its sign in
    // front of the minutes.
    const std::pair<int64_t, const char*> Cases[] = {
        {0, "0:00"}, {59, "0:59"}, {75, "1:15"}, {3725, "62:05"}, {-75, "-1:15"}};
    for (const auto& [Seconds, Text] : Cases)
        EXPECT_EQ(FormatMinSec(Seconds), Text);
    for (const auto& [Seconds, Text] : Cases) {
        // Only values of 0 or more round-trip, because ParseMinSec refuses a leading minus, as the
        // list of bad texts shows.
        if (Seconds >= 0) {
            EXPECT_EQ(ParseMinSec(Text), Seconds) << Text;
        }
    }
    // Each malformed text gives 0, including seconds of 60 or more and three fields.
    for (const char* Bad : {"", "abc", "1:60", "1:x", ":", "-1:15", "1:2:3"})
        EXPECT_EQ(ParseMinSec(Bad), 0) << Bad;
    // Surrounding spaces are allowed, and a bare number counts as seconds.
    EXPECT_EQ(ParseMinSec(" 42 "), 42);
    // MaxIndex gives the first index of the largest value, 1 for the tie at 9, and -1 for an empty
    // list.
    EXPECT_EQ(MaxIndex({3, 9, 9, 1}), 1);
    EXPECT_EQ(MaxIndex({}), -1);
}
