#include "Halix/Utils/PEVersion.h"

#include "TestSupport.h"
#include "fakes/GameTree.h"

#include <gtest/gtest.h>

using namespace Halix;

TEST(PEVersionTest, ReadsTheFixedFileVersion)
{
    const std::string Image = Fakes::MakeVersionedExecutable({8, 5, 220, 3190});
    ASSERT_TRUE(ReadPEFileVersion(Image).has_value());
    EXPECT_EQ(ReadPEFileVersion(Image)->Text(), "8.5.220.3190");

    TestSupport::TTempDir Dir;
    TestSupport::WriteAll(Dir / "game.exe", Fakes::MakeVersionedExecutable({65535, 0, 1, 65535}));
    EXPECT_EQ(FileVersionText(Dir / "game.exe"), "65535.0.1.65535");
    EXPECT_EQ(FileVersionText(Dir / "missing.exe"), "");
}

TEST(PEVersionTest, DamagedImagesHaveNoVersion)
{
    const std::string Good = Fakes::MakeVersionedExecutable({1, 2, 3, 4});
    // Every prefix of the image is cut short somewhere that matters.
    // Up to the end of the version numbers; what follows them is not read.
    for (size_t Size = 0; Size < 0x200 + 0x58 + 40 + 16; Size += 7) {
        EXPECT_FALSE(ReadPEFileVersion(std::string_view(Good).substr(0, Size)).has_value()) << Size;
    }

    const auto Damaged = [&](size_t At, char Byte) {
        std::string B = Good;
        B[At] = Byte;
        return ReadPEFileVersion(B).has_value();
    };
    EXPECT_FALSE(Damaged(0, 'X'));                // no MZ
    EXPECT_FALSE(Damaged(0x3C, '\x7f'));          // PE header pointer off the end
    EXPECT_FALSE(Damaged(0x200 + 0x10, 17));      // resource type 17, not 16
    EXPECT_FALSE(Damaged(0x200 + 0x58 + 40, 0));  // fixed-info signature
    EXPECT_FALSE(Damaged(0x200 + 0x58 + 6, 'W')); // key is not VS_VERSION_INFO
    // A directory that points at itself must not loop.
    std::string Loop = Good;
    Loop[0x200 + 0x18 + 20] = 0x18;
    EXPECT_FALSE(ReadPEFileVersion(Loop).has_value());
    EXPECT_FALSE(ReadPEFileVersion("MZ").has_value());
}
