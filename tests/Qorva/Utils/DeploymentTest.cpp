/*
 * Checks how deployment settings are looked up. A key in the app folder's quillane2.conf is
 * replaced by the same key in the data folder's file, and an environment variable named after the
 * key replaces both. Clearing the settings leaves every key empty. A second test checks which keys
 * count as secrets.
 */
#include "Qorva/Utils/Deployment.h"

#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace Qorva;

TEST(DeploymentTest, DataFolderOverridesAppFolderAndEnvironmentOverridesBoth)
{
    TestSupport::TTempDir App, Data;
    TestSupport::WriteAll(
        App / "quillane2.conf",
        "# comment\nMakerServiceURL = https://app.example\nSpectator.EUW=a:80\nbroken line\n");
    // The data folder's file holds only MakerServiceURL, so Spectator.EUW must still come from the
    // app folder's file.
    TestSupport::WriteAll(Data / "quillane2.conf", "MakerServiceURL=https://data.example\n");
    LoadDeploymentSettings(App.Path().string(), Data.Path().string());
    EXPECT_EQ(DeploymentValue(DeploymentKey::MakerServiceURL), "https://data.example");
    EXPECT_EQ(DeploymentValue("Spectator.EUW"), "a:80");
    EXPECT_EQ(DeploymentValue("Missing"), "");

    // For this key the variable name is the QUILLANE2_ prefix followed by the key in upper case,
    // with the dot turned into an underscore.
    EXPECT_EQ(DeploymentEnvironmentName("Spectator.EUW"), "QUILLANE2_SPECTATOR_EUW");
    ::setenv("QUILLANE2_SPECTATOR_EUW", "b:8080", 1);
    EXPECT_EQ(DeploymentValue("Spectator.EUW"), "b:8080");
    ::unsetenv("QUILLANE2_SPECTATOR_EUW");
    ClearDeploymentSettings();
    EXPECT_EQ(DeploymentValue(DeploymentKey::MakerServiceURL), "");
}

TEST(DeploymentTest, SecretsAreRecognised)
{
    for (const char* Key : {DeploymentKey::S3SecretKey, DeploymentKey::S3AccessKeyId,
                            DeploymentKey::RiotApiKey, DeploymentKey::TwitchClientId})
        EXPECT_TRUE(IsDeploymentSecret(Key)) << Key;
    EXPECT_FALSE(IsDeploymentSecret(DeploymentKey::MakerServiceURL));
}
