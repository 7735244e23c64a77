// The replay-client patcher through quillane2-cli against the stand-in release server: `play`
// of a replay older than the installed game makes and patches the replay client and the stand-in
// game client plays the replay with it; `patch` reports a failure clearly and resumes.
#include "Qorva/Replays/SpectatorFixture.h"
#include "TestSupport.h"
#include "fakes/FakeReleaseServer.h"
#include "fakes/FakeSpectatorServer.h"
#include "fakes/GameTree.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace SpectatorFixture;
using namespace std::chrono_literals;
using Fakes::TFakeReleaseServer;

namespace {

class PatchCommandTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Tree = std::make_unique<Fakes::TGameTree>(Dir / "games"); // game 8.5.220.3190, locale en_us
        // Only releases 202 and 41 are installed; they are the project and en_us columns of the
        // 8.5 row written below, so the installed game matches that row.
        for (const auto& Release : TFakeReleaseServer::TinyGame())
            if (Release.Release == 202 || Release.Release == 41)
                TFakeReleaseServer::WriteInstalledGame(Tree->RootPath(), Release);
        Server.AddTinyGame();
        // Started before any CLI run, which reaches it through QUILLANE2_RELEASESERVERURL set in
        // Run.
        Server.Start();
        fs::create_directories(Dir / "home");
        // A game-version table that knows the tiny game's releases (a newer revision than the
        // built-in one, as the remote configuration would deliver it).
        TestSupport::WriteAll(Data() / "settings.ini", "[General]\nWineLauncher=" + Fakes::FakeWineProgram() +
                                                           "\nClientVersions=49\n");
        // Others is 16 commas: after each row's en_us value they leave the 16 other locale columns
        // empty, and the next comma puts the timestamp in the last of the header's 20 columns.
        const std::string Others = ",,,,,,,,,,,,,,,,";
        TestSupport::WriteAll(
            Data() / "client_ver.txt",
            "Version,proj,en_us,fr_fr,en_gb,es_es,de_de,pl_pl,ko_kr,ro_ro,pt_br,el_gr,tr_tr,it_it,"
            "ru_ru,es_mx,en_au,es_ar,ja_jp,timestamp\n"
            "8.5,202,41" +
                Others + ",1520000000\n8.4,201,40" + Others + ",1519000000\n8.3,200,40" + Others +
                ",1518000000\n");
    }

    fs::path Data() const { return Dir / "data"; }
    fs::path Client() const { return Data() / "replay client"; }
    // Runs the CLI as a child with this process's environment minus HOME, WINEPREFIX and every
    // QUILLANE2_ variable, so the user's own settings cannot steer the run; output goes to
    // Dir/OutputName. Returns the exit status, or -1 when it could not start or was killed after
    // 90 seconds.
    int Run(std::vector<std::string> Args, const std::string& OutputName = "cli.out") const
    {
        Args.insert(Args.begin(), std::string(QUILLANE_BINARY_DIR) + "/src/quillane2-cli");
        std::vector<std::string> Env;
        for (const auto& Item : TestSupport::CurrentEnvironment())
            if (!Item.starts_with("HOME=") && !Item.starts_with("WINEPREFIX=") &&
                !Item.starts_with("QUILLANE2_"))
                Env.push_back(Item);
        Env.push_back("HOME=" + (Dir / "home").string());
        // The release server's address reaches the program only through this variable, added after
        // the QUILLANE2_ variables were dropped.
        Env.push_back("QUILLANE2_RELEASESERVERURL=" + Server.BaseUrl());
        Env.push_back("STANDIN_REPORT=" + (Dir / "report.json").string());
        Env.push_back("STANDIN_MAX_POLL_MS=20");
        Env.push_back("STANDIN_TIMEOUT_MS=20000");
        const pid_t Pid = TestSupport::Spawn(Args, Env, Dir / OutputName);
        return Pid > 0 ? TestSupport::WaitExit(Pid, 90s) : -1;
    }
    std::string Output(const std::string& Name = "cli.out") const { return TestSupport::ReadAll(Dir / Name); }

    TestSupport::TTempDir Dir;
    std::unique_ptr<Fakes::TGameTree> Tree;
    TFakeReleaseServer Server;
};

TEST_F(PatchCommandTest, AReplayOlderThanTheGameIsPlayedByTheReplayClientMadeAndPatchedForIt)
{
    TReplayFile Replay;
    // Older than the installed 8.5 game, so play has to make and patch a replay client for it
    // first.
    Replay.ClientVersion = "8.3.1.1";
    Replay.Chunks = Range(1, 12);
    Replay.KeyFrames = Range(1, 5);
    Write(Dir / "old.lrf", Replay);

    ASSERT_EQ(Run({"play", (Dir / "old.lrf").string(), "--data", Data().string(), "--root", Tree->Root(),
                   "--port", "0"}),
              0)
        << Output();
    EXPECT_NE(Output().find("patching it first"), std::string::npos) << Output();
    // version.txt names project release 200, the 8.3 row's, and patch.txt the replay's own
    // version.
    EXPECT_EQ(TestSupport::ReadAll(Client() / "version.txt"), "200");
    EXPECT_EQ(TestSupport::ReadAll(Client() / "patch.txt"), "8.3.1.1");
    EXPECT_EQ(TestSupport::ReadAll(Client() / "League of Legends.exe"), "tiny game client");

    const auto R = nlohmann::json::parse(TestSupport::ReadAll(Dir / "report.json"), nullptr, false);
    ASSERT_TRUE(R.is_object()) << "the stand-in game client reported nothing\n" << Output();
    EXPECT_EQ(R["exitCode"], 0) << R.dump(2);
    EXPECT_EQ(fs::path(R.value("workingDirectory", "")), fs::canonical(Client()));
    for (int32_t Id : Replay.Chunks)
        EXPECT_EQ(R["chunks"].value(std::to_string(Id), std::string()),
                  Fakes::Sha256Hex(BlobBytes('C', Id, Replay.ChunkSize)))
            << "chunk " << Id;
}

TEST_F(PatchCommandTest, AFailedPatchSaysWhyAndTheNextOneResumesIt)
{
    // The first patch gives --root and brings the replay client to the installed version; the
    // later runs give no --root.
    ASSERT_EQ(Run({"patch", "8.5.220.3190", "--data", Data().string(), "--root", Tree->Root()}), 0)
        << Output();
    EXPECT_NE(Output().find("The replay client is at game version 8.5.220.3190."), std::string::npos)
        << Output();

    Server.SetFault(TFakeReleaseServer::ManifestPath(TFakeReleaseServer::GameProject, 200),
                    Fakes::TReleaseFault::ServerError);
    EXPECT_EQ(Run({"patch", "8.3.1.1", "--data", Data().string()}), 1) << Output();
    EXPECT_NE(Output().find("Error: Patch error: A file could not be downloaded, please try again later."),
              std::string::npos)
        << Output();
    // The interrupted patch is expected to leave version.txt naming both 200 and 202, not a
    // finished 200.
    EXPECT_EQ(TestSupport::ReadAll(Client() / "version.txt"), "200,202");

    Server.ClearFaults();
    // With the fault cleared the same command succeeds and version.txt names only 200.
    ASSERT_EQ(Run({"patch", "8.3.1.1", "--data", Data().string()}), 0) << Output();
    EXPECT_EQ(TestSupport::ReadAll(Client() / "version.txt"), "200");
    // patch with neither a version nor --repair is a usage error and ends with 2.
    EXPECT_EQ(Run({"patch", "--data", Data().string()}), 2) << "neither a version nor --repair";
    ASSERT_EQ(Run({"patch", "--repair", "--data", Data().string()}), 0) << Output();
    EXPECT_NE(Output().find("The replay client was repaired."), std::string::npos) << Output();
}

} // namespace
