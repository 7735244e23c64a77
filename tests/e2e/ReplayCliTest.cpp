// quillane2-cli over real files of the three formats: info, verify, convert, screenshots, and
// the exit codes for unreadable files and bad usage.
#include "TestSupport.h"

#include "Halix/Utils/Json.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct TRun {
    int Code = -1;
    std::string Out;
};

TRun Cli(const std::string& Args)
{
    const std::string Command = std::string(QUILLANE_BINARY_DIR) + "/src/quillane2-cli " + Args + " 2>/dev/null";
    TRun R;
    FILE* P = ::popen(Command.c_str(), "r");
    if (!P)
        return R;
    std::array<char, 4096> Buffer;
    size_t N;
    while ((N = std::fread(Buffer.data(), 1, Buffer.size(), P)) > 0)
        R.Out.append(Buffer.data(), N);
    const int Status = ::pclose(P);
    R.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return R;
}

std::string Q(const fs::path& P) { return "'" + P.string() + "'"; }

class ReplayCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string Writer = std::string(QUILLANE_FAKES_BIN_DIR) + "/ReplayFixtureWriter " + Q(Dir.Path());
        ASSERT_EQ(std::system(Writer.c_str()), 0);
    }
    TestSupport::TTempDir Dir;
};

} // namespace

TEST_F(ReplayCli, InfoVerifyAndConvertEveryFormat)
{
    struct TCase {
        const char* File;
        const char* Format;
        int64_t GameId;
        const char* Platform;
        size_t Chunks;
    };
    const TCase Cases[] = {
        {"sample.lrf", "lrf", 4000000003LL, "EUW1", 7},
        {"sample.rofl", "rofl", 3500000001LL, "EUW1", 7},
        {"sample.replay", "replay", 1800000002LL, "NA1", 4},
    };
    for (const auto& C : Cases) {
        const auto In = Dir / C.File;
        const TRun Info = Cli("info --json " + Q(In));
        ASSERT_EQ(Info.Code, 0) << C.File;
        const auto J = Halix::TJson::parse(Info.Out);
        EXPECT_EQ(J["format"], C.Format);
        EXPECT_EQ(J["gameId"], C.GameId);
        EXPECT_EQ(J["platform"], C.Platform);
        EXPECT_EQ(J["chunks"].size(), C.Chunks);
        EXPECT_EQ(J["loadFailed"], false);
        for (const char* Key : {"region", "clientVersion", "observerVersion", "endStartupChunkId", "startGameChunkId",
                                "endGameChunkId", "endGameKeyFrameId", "firstAvailableChunkId",
                                "firstAvailableKeyFrameId", "keyFrames", "screenshots", "complete", "error", "metadata"})
            EXPECT_TRUE(J.contains(Key)) << Key;
        EXPECT_EQ(Cli("verify " + Q(In)).Code, 0) << C.File;
        EXPECT_EQ(Cli("info " + Q(In)).Code, 0) << C.File;

        const auto Out = Dir / (std::string(C.File) + ".converted.lrf");
        ASSERT_EQ(Cli("convert " + Q(In) + " " + Q(Out)).Code, 0) << C.File;
        EXPECT_EQ(Cli("verify " + Q(Out)).Code, 0);
        const auto Converted = Halix::TJson::parse(Cli("info --json " + Q(Out)).Out);
        EXPECT_EQ(Converted["format"], "lrf");
        EXPECT_EQ(Converted["gameId"], C.GameId);
        EXPECT_EQ(Converted["chunks"], J["chunks"]);
        EXPECT_EQ(Converted["keyFrames"], J["keyFrames"]);
        EXPECT_EQ(Converted["platform"], C.Platform);
        EXPECT_EQ(Converted["metadata"]["players"], J["metadata"]["players"]);
        EXPECT_EQ(Cli("convert " + Q(In) + " " + Q(Out)).Code, 1) << "an existing target is not overwritten";
    }
}

TEST_F(ReplayCli, ScreenshotsAreWrittenAsNumberedFiles)
{
    const auto Folder = Dir / "shots";
    ASSERT_EQ(Cli("screenshots " + Q(Dir / "sample.lrf") + " " + Q(Folder)).Code, 0);
    ASSERT_TRUE(fs::exists(Folder / "screenshot_001.jpg"));
    EXPECT_EQ(TestSupport::ReadAll(Folder / "screenshot_001.jpg").substr(0, 2), "\xFF\xD8");
}

TEST_F(ReplayCli, UnreadableFilesAndBadUsage)
{
    const std::string Lrf = TestSupport::ReadAll(Dir / "sample.lrf");
    TestSupport::WriteAll(Dir / "cut.lrf", Lrf.substr(0, Lrf.size() - 40));
    TestSupport::WriteAll(Dir / "junk.rofl", "definitely not a replay");
    const TRun Cut = Cli("verify " + Q(Dir / "cut.lrf"));
    EXPECT_EQ(Cut.Code, 1);
    EXPECT_NE(Cut.Out.find("FAILED"), std::string::npos);
    EXPECT_EQ(Cli("verify " + Q(Dir / "junk.rofl")).Code, 1);
    const TRun Info = Cli("info --json " + Q(Dir / "junk.rofl"));
    EXPECT_EQ(Info.Code, 1);
    EXPECT_EQ(Halix::TJson::parse(Info.Out)["loadFailed"], true);
    EXPECT_EQ(Cli("verify " + Q(Dir / "missing.lrf")).Code, 1);
    EXPECT_EQ(Cli("convert " + Q(Dir / "sample.rofl") + " " + Q(Dir / "out.txt")).Code, 2);
    EXPECT_EQ(Cli("verify").Code, 2);
}
