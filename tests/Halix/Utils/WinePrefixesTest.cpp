// Wine prefixes and their drives, laid out on the real file system.
#include "Halix/Utils/WinePrefixes.h"

#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(WinePrefixesTest, PrefixesBelowHomeAndTheOwnOne)
{
    TestSupport::TTempDir Dir;
    const fs::path Home = Dir / "home";
    for (const fs::path& P : {Home / ".wine", Home / "Games" / "b", Home / "Games" / "a",
                              Home / ".local/share/bottles/bottles/bottle", Dir / "own"})
        fs::create_directories(P / "drive_c");
    fs::create_directories(Home / "Games" / "not-a-prefix");
    TestSupport::WriteAll(Home / "Games" / "file", "");

    const char* Saved = std::getenv("WINEPREFIX");
    const std::string SavedPrefix = Saved ? Saved : "";
    ::setenv("WINEPREFIX", (Dir / "own").c_str(), 1);
    const auto WithOwn = Halix::WinePrefixesOf(Home.string());
    // The own prefix is named once even when it is also found below the home folder.
    ::setenv("WINEPREFIX", (Home / ".wine").c_str(), 1);
    const auto OwnIsFound = Halix::WinePrefixesOf(Home.string());
    ::unsetenv("WINEPREFIX");
    const auto WithoutOwn = Halix::WinePrefixesOf(Home.string());
    const auto NoHome = Halix::WinePrefixesOf("");
    if (Saved)
        ::setenv("WINEPREFIX", SavedPrefix.c_str(), 1);

    const std::vector<std::string> BelowHome{(Home / ".wine").string(), (Home / "Games" / "a").string(),
                                             (Home / "Games" / "b").string(),
                                             (Home / ".local/share/bottles/bottles/bottle").string()};
    std::vector<std::string> Expected{(Dir / "own").string()};
    Expected.insert(Expected.end(), BelowHome.begin(), BelowHome.end());
    EXPECT_EQ(WithOwn, Expected);
    EXPECT_EQ(OwnIsFound, BelowHome);
    EXPECT_EQ(WithoutOwn, BelowHome);
    EXPECT_TRUE(NoHome.empty());
}

TEST(WinePrefixesTest, DrivesAreResolvedOnceInLetterOrder)
{
    TestSupport::TTempDir Dir;
    const fs::path Prefix = Dir / "prefix";
    fs::create_directories(Prefix / "drive_c");
    fs::create_directories(Prefix / "dosdevices");
    fs::create_directories(Dir / "data");
    fs::create_directories(Dir / "games");
    fs::create_directory_symlink(Dir / "games", Prefix / "dosdevices" / "e:");
    fs::create_directory_symlink(Dir / "data", Prefix / "dosdevices" / "d:");
    fs::create_directory_symlink("../drive_c", Prefix / "dosdevices" / "c:");
    fs::create_directory_symlink(Dir / "gone", Prefix / "dosdevices" / "f:");
    fs::create_directory_symlink(Dir / "data", Prefix / "dosdevices" / "com1");
    TestSupport::WriteAll(Prefix / "dosdevices" / "g:", "not a drive");

    const fs::path Real = fs::canonical(Dir.Path());
    EXPECT_EQ(Halix::DrivesOf(Prefix),
              (std::vector<fs::path>{Real / "prefix" / "drive_c", Real / "data", Real / "games"}));
    EXPECT_TRUE(Halix::DrivesOf(Dir / "missing").empty());
}

} // namespace
