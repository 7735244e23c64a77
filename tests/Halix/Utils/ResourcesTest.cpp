#include "Halix/Utils/Resources.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Halix;

TEST(ResourcesTest, FindsByNameWithoutRegardToCase)
{
    ASSERT_TRUE(ResourceExists("lang_eng"));
    EXPECT_TRUE(ResourceExists("LANG_ENG"));
    EXPECT_FALSE(ResourceExists("lang_xyz"));
    EXPECT_FALSE(ResourceExists("README"));
    EXPECT_EQ(JsonStr(LoadResourceJson("Lang_Eng"), "LocalizedLanguageName"), "English");
    EXPECT_TRUE(LoadResourceJson("missing").empty());
    EXPECT_TRUE(LoadResourceLines("missing").empty());
}

TEST(ResourcesTest, WriteReplacesAnExistingFile)
{
    TestSupport::TTempDir Dir;
    const auto File = Dir / "out.json";
    TestSupport::WriteAll(File, std::string(10000, 'x'));
    ASSERT_TRUE(WriteResourceToFile("lang_eng", File));
    EXPECT_EQ(TestSupport::ReadAll(File), std::string(*FindResource("lang_eng")));
    EXPECT_FALSE(WriteResourceToFile("lang_eng", Dir / "no" / "such" / "folder.json"));
}
