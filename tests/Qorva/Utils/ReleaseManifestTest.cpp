/*
 * Tests parsing of a binary release manifest. They cover conversion between packed release numbers
 * and dotted versions, turning its folder, file and string tables into full paths, and writing
 * package-manifest lines. Manifests come from writer helpers, either from a list of paths or from
 * raw tables. Raw tables let the tests feed broken links, bad names and cut-off bytes, which must
 * all end in EReleaseManifestError.
 */
#include "Qorva/Utils/ReleaseManifest.h"

#include "fakes/ReleaseWriters.h"

#include <gtest/gtest.h>

using namespace Qorva;
using Fakes::TReleaseFile;

namespace {

// Builds a folder record from its name's string index, its first sub-folder index and count, and
// its first file index and count.
TDirectoryEntry Dir(uint32_t Name, uint32_t SubStart, uint32_t SubCount, uint32_t FileStart,
                    uint32_t FileCount)
{
    return {Name, SubStart, SubCount, FileStart, FileCount};
}

// Builds a file record with a name index, version and size, leaving every other field at its
// default.
TFileEntry File(uint32_t Name, uint32_t Version = 1, uint32_t Size = 1)
{
    TFileEntry F;
    F.NameIndex = Name;
    F.Version = Version;
    F.Size = Size;
    return F;
}

// Collects each parsed file's full path in the order the manifest reports them, so the tests can
// compare traversal order.
std::vector<std::string> Paths(const TReleaseManifest& M)
{
    std::vector<std::string> Result;
    for (const auto& F : M.Files())
        Result.push_back(F.Path);
    return Result;
}

} // namespace

TEST(ReleaseVersionTest, NumbersAndDottedVersions)
{
    const std::pair<int64_t, const char*> Both[] = {
        {398, "0.0.1.142"}, {0, "0.0.0.0"}, {0x01020304, "1.2.3.4"}, {0xFFFFFFFF, "255.255.255.255"},
        {-1, "[REPAIR]"},
    };
    for (const auto& [Number, Text] : Both) {
        EXPECT_EQ(TReleaseManifest::VersionStr(Number), Text);
        EXPECT_EQ(TReleaseManifest::ReleaseNumber(Text), Number) << Text;
    }
    EXPECT_EQ(TReleaseManifest::ReleaseNumber("1.142"), 398); // fewer parts: still base-256 digits
    EXPECT_EQ(TReleaseManifest::ReleaseNumber("25"), 25);
    // Each of these breaks a rule of the text form: a part above 255, more than four parts, an
    // empty part, a sign, a space, a trailing dot, or a leading zero.
    for (const char* Bad :
         {"", ".", "0.0.1.256", "1.2.3.4.5", "a.b", "1..2", "-1", " 1", "0.0.1.142 ", "1.", "0001"})
        EXPECT_EQ(TReleaseManifest::ReleaseNumber(Bad), std::nullopt) << '"' << Bad << '"';
}

TEST(ReleaseManifestTest, PackageLinesDepthFirst)
{
    // A folder's own files come before its sub-folders, and a sub-folder is listed completely
    // before the next one; the writer stores folders breadth-first, so entry order differs.
    const std::vector<TReleaseFile> Files = {
        {"DATA/a.bin", 398, std::string(100, 'x')},
        {"DATA/Sub/Deeper/d.bin", 5, "d"},
        {"top.exe", 7, "exe"},
        {"DATA/b.bin", 398, "b"},
        {"LEVELS/Map1/m.bin", 6, "map"},
        {"DATA/Sub/c.bin", 5, "c"},
    };
    // Paths are expected in the depth-first order the existing comment describes, not in the order
    // the files were given.
    const TReleaseManifest M(Fakes::WriteReleaseManifest(Files));
    EXPECT_EQ(Paths(M), (std::vector<std::string>{"top.exe", "DATA/a.bin", "DATA/b.bin", "DATA/Sub/c.bin",
                                                  "DATA/Sub/Deeper/d.bin", "LEVELS/Map1/m.bin"}));
    const auto Lines = M.ToPackageManifest("lol_game_client");
    ASSERT_EQ(Lines.size(), 6u);
    // Each line is the path under releases/<version>/files with a .compressed suffix, then BIN_0x,
    // 0, the size and 0; a.bin's 100 bytes give 100, and its version 398 prints as 0.0.1.142.
    EXPECT_EQ(Lines[1],
              "/projects/lol_game_client/releases/0.0.1.142/files/DATA/a.bin.compressed,BIN_0x,0,100,0");
    EXPECT_EQ(Lines, Fakes::PackageLines("lol_game_client", Files));
}

TEST(ReleaseManifestTest, DigestsAndRootName)
{
    // With digests written, the entry keeps the digest of the content "abc" and its 3-byte size.
    const TReleaseManifest With(Fakes::WriteReleaseManifest({{"a/abc", 1, "abc"}}));
    ASSERT_EQ(With.Files().size(), 1u);
    EXPECT_EQ(With.Files()[0].Entry.DigestHex(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(With.Files()[0].Entry.Size, 3u);
    // The same manifest written without digests yields an empty hex digest rather than a digest of
    // zeros.
    const TReleaseManifest Without(Fakes::WriteReleaseManifest({{"a/abc", 1, "abc"}}, false));
    EXPECT_EQ(Without.Files()[0].Entry.DigestHex(), "");

    // A named root is the first part of every path.
    const TReleaseManifest Named(
        Fakes::WriteRawReleaseManifest({Dir(0, 0, 0, 0, 1)}, {File(1, 2, 9)}, {"R", "f"}));
    EXPECT_EQ(Named.ToPackageManifest("p"),
              std::vector<std::string>{"/projects/p/releases/0.0.0.2/files/R/f.compressed,BIN_0x,0,9,0"});
}

TEST(ReleaseManifestTest, EmptyListsReadNothing)
{
    // Without any folder no path can be built, yet the file table itself is still read and keeps
    // its one entry.
    const TReleaseManifest NoFolders(Fakes::WriteRawReleaseManifest({}, {File(0)}, {"a"}));
    EXPECT_TRUE(NoFolders.Files().empty());
    EXPECT_EQ(NoFolders.FileEntries().size(), 1u);
    // A root folder holding no files and no sub-folders produces no package lines.
    const TReleaseManifest EmptyRoot(Fakes::WriteRawReleaseManifest({Dir(0, 0, 0, 0, 0)}, {}, {""}));
    EXPECT_TRUE(EmptyRoot.ToPackageManifest("p").empty());
}

TEST(ReleaseManifestTest, EveryTruncationIsRefused)
{
    const std::string Whole = Fakes::WriteReleaseManifest({{"DATA/a.bin", 1, "a"}, {"b", 2, "bb"}});
    ASSERT_NO_THROW(TReleaseManifest{Whole});
    // Every proper prefix of a valid manifest, down to zero bytes, must throw rather than read
    // past the end.
    for (size_t Length = 0; Length < Whole.size(); ++Length)
        EXPECT_THROW(TReleaseManifest(std::string_view(Whole).substr(0, Length)), EReleaseManifestError)
            << Length;
}

TEST(ReleaseManifestTest, HostileRecordsAreRefused)
{
    struct TCase {
        const char* What;
        std::vector<TDirectoryEntry> Dirs;
        std::vector<TFileEntry> Files;
        std::vector<std::string> Strings;
    };
    // A 600-character folder name makes the joined path longer than the parser accepts.
    const std::string Long(600, 'n');
    // Each case breaks exactly one rule. The rules cover index bounds, ranges that overflow 32
    // bits, cycles and shared folders, files claimed twice, and names that could escape the
    // folder, split a package line or be empty.
    const TCase Cases[] = {
        {"folder name index", {Dir(5, 0, 0, 0, 0)}, {}, {""}},
        {"file name index", {Dir(0, 0, 0, 0, 1)}, {File(9)}, {""}},
        {"file range", {Dir(0, 0, 0, 0, 2)}, {File(0)}, {"a"}},
        {"file range wrapping u32", {Dir(0, 0, 0, 0xFFFFFFFF, 2)}, {File(0)}, {"a"}},
        {"folder range", {Dir(0, 1, 1, 0, 0)}, {}, {""}},
        {"folder range wrapping u32", {Dir(0, 0xFFFFFFFF, 2, 0, 0)}, {}, {""}},
        {"root is its own sub-folder", {Dir(0, 0, 1, 0, 0)}, {}, {"r"}},
        {"cycle below the root", {Dir(0, 1, 1, 0, 0), Dir(1, 1, 1, 0, 0)}, {}, {"", "a"}},
        {"cycle back to the root", {Dir(0, 1, 1, 0, 0), Dir(1, 0, 1, 0, 0)}, {}, {"", "a"}},
        {"folder shared by two parents",
         {Dir(0, 1, 2, 0, 0), Dir(1, 3, 1, 0, 0), Dir(1, 3, 1, 0, 0), Dir(1, 0, 0, 0, 0)},
         {},
         {"", "a"}},
        {"file listed by two folders", {Dir(0, 1, 1, 0, 1), Dir(1, 0, 0, 0, 1)}, {File(1)}, {"", "a"}},
        {"file named ..", {Dir(0, 0, 0, 0, 1)}, {File(1)}, {"", ".."}},
        {"folder named ..", {Dir(0, 1, 1, 0, 0), Dir(1, 0, 0, 0, 0)}, {}, {"", ".."}},
        {"file name with a slash", {Dir(0, 0, 0, 0, 1)}, {File(1)}, {"", "../x"}},
        {"file name with a backslash", {Dir(0, 0, 0, 0, 1)}, {File(1)}, {"", "..\\x"}},
        {"file name with a comma", {Dir(0, 0, 0, 0, 1)}, {File(1)}, {"", "a,0,9"}},
        {"file name with a control byte", {Dir(0, 0, 0, 0, 1)}, {File(1)}, {"", "a\nb"}},
        {"empty file name", {Dir(0, 0, 0, 0, 1)}, {File(0)}, {""}},
        {"path too long", {Dir(0, 1, 1, 0, 0), Dir(1, 0, 0, 0, 1)}, {File(1)}, {"", Long}},
    };
    for (const auto& C : Cases)
        EXPECT_THROW(TReleaseManifest(Fakes::WriteRawReleaseManifest(C.Dirs, C.Files, C.Strings)),
                     EReleaseManifestError)
            << C.What;

    // Counts that promise more records than the data holds fail before anything is allocated.
    std::string Huge = Fakes::WriteRawReleaseManifest({}, {}, {});
    // Each of these three header words is set to 0xFFFFFFFF in turn, on top of a manifest whose
    // tables are empty.
    for (const size_t At : {size_t(16), size_t(20), size_t(24)}) {
        std::string Bytes = Huge;
        Fakes::PutU32(Bytes, At, 0xFFFFFFFF);
        EXPECT_THROW(TReleaseManifest{Bytes}, EReleaseManifestError) << At;
    }
}
