// The zip archive helper the replay client's archives are kept with: equal-length renames in
// place, names that would leave the folder refused, and changes that reach the file only when
// committed (so a failure part-way leaves the archive as it was).
#include "Halix/Utils/ZipFileHelper.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Halix;
namespace fs = std::filesystem;

TEST(ZipFileHelperTest, RenamesOnlyToNamesOfEqualLengthAndOnlyExistingEntries)
{
    TestSupport::TTempDir Dir;
    const fs::path File = Dir / "0.0.0.200.zip";
    {
        TZipFile Zip(File);
        Zip.Add("DATA/a.bin", "alpha");
        Zip.Commit();
        Zip.Rename("DATA/a.bin", "XATA/a.bin");
        try {
            Zip.Rename("XATA/a.bin", "XATA/ab.bin");
            FAIL() << "renamed to a longer name";
        } catch (const TZipError& Error) {
            EXPECT_STREQ(Error.what(), "Only renaming to equal length name supported");
        }
        try {
            Zip.Rename("DATA/b.bin", "XATA/b.bin");
            FAIL() << "renamed a missing entry";
        } catch (const TZipError& Error) {
            EXPECT_STREQ(Error.what(), "Zip file does not contain \"DATA/b.bin\"");
        }
        Zip.Commit();
    }
    const TZipFile Again(File);
    EXPECT_EQ(Again.Names(), std::vector<std::string>{"XATA/a.bin"});
    EXPECT_EQ(Again.Read("XATA/a.bin"), "alpha");
}

TEST(ZipFileHelperTest, NamesThatLeaveTheFolderAreRefused)
{
    struct TCase {
        const char* Name;
        bool Safe;
    };
    const TCase Cases[] = {
        {"DATA/a.bin", true},          {"League of Legends.exe", true}, {"DATA\\CFG\\game.cfg", true},
        {"../outside.txt", false},     {"DATA/../../outside", false},   {"/etc/passwd", false},
        {"C:/Windows/win.ini", false}, {"DATA\\..\\..\\x", false},      {"", false},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(IsSafeEntryName(Case.Name), Case.Safe) << Case.Name;

    TestSupport::TTempDir Dir;
    TZipFile Zip(Dir / "a.zip");
    Zip.Add("DATA/a.bin", "alpha");
    EXPECT_THROW(Zip.Add("../outside.txt", "x"), TZipError);
    EXPECT_THROW(Zip.Rename("DATA/a.bin", "../a/a.bin"), TZipError);
    Zip.Commit();
    EXPECT_FALSE(Zip.Contains("../a/a.bin"));
    EXPECT_TRUE(Zip.Contains("DATA/a.bin"));
}

TEST(ZipFileHelperTest, UncommittedChangesLeaveTheArchiveAsItWas)
{
    TestSupport::TTempDir Dir;
    const fs::path File = Dir / "a.zip";
    {
        TZipFile Zip(File);
        Zip.Add("DATA/a.bin", "alpha");
        Zip.Commit();
        Zip.Rename("DATA/a.bin", "XATA/a.bin");
        Zip.Add("DATA/b.bin", "beta");
        // Dropped without Commit, as when a download fails half-way through a patch.
    }
    const TZipFile Again(File);
    EXPECT_EQ(Again.Names(), std::vector<std::string>{"DATA/a.bin"});
    EXPECT_EQ(Again.Read("DATA/a.bin"), "alpha");
}

TEST(ZipFileHelperTest, AnEmptyArchiveStaysAnEmptyFileAndAnyOtherFileIsRefused)
{
    TestSupport::TTempDir Dir;
    TestSupport::WriteAll(Dir / "empty.zip", "");
    {
        TZipFile Zip(Dir / "empty.zip");
        EXPECT_TRUE(Zip.Names().empty());
        Zip.Commit();
    }
    EXPECT_TRUE(fs::exists(Dir / "empty.zip"));
    EXPECT_EQ(fs::file_size(Dir / "empty.zip"), 0u);

    TestSupport::WriteAll(Dir / "damaged.zip", "PK\x03\x04 this is no archive");
    EXPECT_THROW(TZipFile(Dir / "damaged.zip"), TZipError);
}

TEST(ZipFileHelperTest, ExtractsAnEntryWholeToItsTarget)
{
    TestSupport::TTempDir Dir;
    TZipFile Zip(Dir / "a.zip");
    const std::string Big(300000, 'z');
    Zip.Add("DATA/Menu/big.txt", Big);
    Zip.Commit();
    ASSERT_TRUE(Zip.ExtractTo("DATA/Menu/big.txt", Dir / "out" / "DATA" / "Menu" / "big.txt"));
    EXPECT_EQ(TestSupport::ReadAll(Dir / "out" / "DATA" / "Menu" / "big.txt"), Big);
    EXPECT_FALSE(Zip.ExtractTo("DATA/none", Dir / "none"));
    EXPECT_FALSE(fs::exists(Dir / "none"));
}
