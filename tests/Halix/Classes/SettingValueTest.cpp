/*
 * Exercises TSettingKey and the free functions over TIniFile. A key bundles a section, a name and
 * a declared default. ReadSetting, WriteSetting and SettingExists store the value in the same text
 * form and place as the untyped calls. A third ReadSetting argument replaces the declared default
 * when the key is absent, and it is ignored once a value is stored.
 */
#include "Halix/Classes/SettingValue.h"

#include "Halix/Classes/IniFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Halix;
using TestSupport::ReadAll;
using TestSupport::TTempDir;
using TestSupport::WriteAll;

namespace {

// Each key is section, name and declared default.
const TSettingKey<std::string> Launcher{"General", "Launcher", "wine"};
const TSettingKey<bool> Controls{"Replays", "Controls", true};
const TSettingKey<int32_t> Revision{"General", "Revision", 48};
const TSettingKey<TDateTime> Sent{"General", "Sent", {}};

struct SettingValueTest : ::testing::Test {
    TTempDir Dir;
    std::string File = (Dir / "settings.ini").string();
};

TEST_F(SettingValueTest, AbsentKeysGiveTheirDeclaredDefaults)
{
    const TIniFile Ini(File);
    EXPECT_EQ(ReadSetting(Ini, Launcher), "wine");
    EXPECT_TRUE(ReadSetting(Ini, Controls));
    EXPECT_EQ(ReadSetting(Ini, Revision), 48);
    EXPECT_EQ(ReadSetting(Ini, Launcher, "/data/replays"), "/data/replays");
    EXPECT_EQ(ReadSetting(Ini, Sent, TDateTime{1234}), TDateTime{1234});
    EXPECT_FALSE(SettingExists(Ini, Launcher));
}

TEST_F(SettingValueTest, WritesRoundTripInTheFilesOwnFormat)
{
    TIniFile Ini(File);
    ASSERT_TRUE(WriteSetting(Ini, Launcher, "wine64 --x"));
    ASSERT_TRUE(WriteSetting(Ini, Controls, false));
    ASSERT_TRUE(WriteSetting(Ini, Revision, -7));
    ASSERT_TRUE(WriteSetting(Ini, Sent, TDateTime{1234}));
    // Keys of one section gather under its header in write order, and false is stored as 0. The
    // date text is taken from the store itself rather than spelled out.
    EXPECT_EQ(ReadAll(File), "[General]\nLauncher=wine64 --x\nRevision=-7\nSent=" +
                                 Ini.ReadString("General", "Sent", "") + "\n[Replays]\nControls=0\n");
    EXPECT_EQ(ReadSetting(Ini, Sent, {}), TDateTime{1234});
    EXPECT_EQ(ReadSetting(Ini, Launcher), "wine64 --x");
    EXPECT_EQ(ReadSetting(Ini, Launcher, "ignored"), "wine64 --x");
    EXPECT_FALSE(ReadSetting(Ini, Controls));
    EXPECT_EQ(ReadSetting(Ini, Revision), -7);
    EXPECT_TRUE(SettingExists(Ini, Launcher));
    // The same places the untyped calls use.
    EXPECT_EQ(Ini.ReadInteger("general", "revision", 0), -7);
}

TEST_F(SettingValueTest, ValuesOfTheWrongTypeFallBackToTheDefault)
{
    // "many" and "yes" do not parse as their types, so the declared defaults 48 and true come
    // back.
    WriteAll(File, "[General]\nRevision=many\n[Replays]\nControls=yes\n");
    const TIniFile Ini(File);
    EXPECT_EQ(ReadSetting(Ini, Revision), 48);
    EXPECT_TRUE(ReadSetting(Ini, Controls));
    // An empty string is a value, not an absent key.
    WriteAll(File, "[General]\nLauncher=\n");
    EXPECT_EQ(ReadSetting(Ini, Launcher), "");
    EXPECT_TRUE(SettingExists(Ini, Launcher));
}

} // namespace
