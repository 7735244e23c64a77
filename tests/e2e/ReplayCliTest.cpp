// quillane2-cli over real files of the three formats: info, verify, convert, screenshots, and
// the exit codes for unreadable, damaged and hostile files and bad usage.
#include "Halix/Utils/General.h"
#include "Halix/Utils/Json.h"
#include "Qorva/Replays/LRFReplay.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"
#include "e2e/CliRun.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using Halix::TJson;
using ReplayFixtures::BuildLrf;
using ReplayFixtures::LrfRecord;

namespace {

// Computed once when the program starts and shared by Cli and the tests that spawn the program
// directly.
const std::string CliPath = TestSupport::CliProgram();

// Commands are built as one shell string, so paths are passed through Q.
TestSupport::TCliRun Cli(const std::string& Args)
{
    return TestSupport::RunCommand(CliPath + " " + Args);
}

// Single quotes keep paths with spaces as one shell argument.
std::string Q(const fs::path& P)
{
    return "'" + P.string() + "'";
}

bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// A recording of chunks 1 ... Count (and key frame 1) written the way the recorder writes it.
void WriteRecording(const fs::path& File, int32_t Count, const std::string& ObserverVersion = "2.0.0")
{
    // The Write access opens the file for building; the fields below are set before
    // InitializeMetaData.
    Qorva::TLRFReplay R(File.string());
    R.Load(Qorva::TReplayAccess::Write);
    // This game id and the EUW1 server are part of the chunk record path that the damaged-file
    // test rebuilds to measure the last record, so they must stay in step with it.
    R.GameId = 4000000009LL;
    R.Server = "euw";
    R.SpectatorKey = "key==";
    R.EndStartupChunkId = 0;
    R.InitializeMetaData("8.3.215.1234", "");
    R.AddObserverVersion(ObserverVersion);
    R.AddKeyFrame(1, "keyframe-1");
    // Chunk bodies are "chunk-1" to "chunk-Count"; the damaged-file test rebuilds the record of
    // "chunk-5" byte for byte.
    for (int32_t Id = 1; Id <= Count; ++Id)
        R.AddChunk(Id, "chunk-" + std::to_string(Id));
    // An ASSERT failure here only ends this helper; the calling test goes on with whatever was
    // written.
    ASSERT_TRUE(R.Compact());
}

// Only plain names and no subfolder contents, collected into a set so the result can be compared
// whatever order the directory listing uses.
std::set<std::string> FilesIn(const fs::path& Dir)
{
    std::set<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Dir))
        Names.insert(Entry.path().filename().string());
    return Names;
}

class ReplayCli : public ::testing::Test {
  protected:
    // The external writer puts sample.lrf, sample.rofl and sample.replay into Dir before each
    // test; any exit code other than 0 stops the test.
    void SetUp() override
    {
        const std::string Writer =
            std::string(QUILLANE_FAKES_BIN_DIR) + "/ReplayFixtureWriter " + Q(Dir.Path());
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
    // The expected ids, platforms and chunk counts are those the fixture writer gives each sample,
    // and must change with it.
    const TCase Cases[] = {
        {"sample.lrf", "lrf", 4000000003LL, "EUW1", 7},
        {"sample.rofl", "rofl", 3500000001LL, "EUW1", 7},
        {"sample.replay", "replay", 1800000002LL, "NA1", 4},
    };
    for (const auto& C : Cases) {
        const auto In = Dir / C.File;
        const TestSupport::TCliRun Info = Cli("info --json " + Q(In));
        ASSERT_EQ(Info.Code, 0) << C.File;
        const auto J = Halix::TJson::parse(Info.Out);
        EXPECT_EQ(J["format"], C.Format);
        EXPECT_EQ(J["gameId"], C.GameId);
        EXPECT_EQ(J["platform"], C.Platform);
        EXPECT_EQ(J["chunks"].size(), C.Chunks);
        EXPECT_EQ(J["loadFailed"], false);
        EXPECT_EQ(J["infoVersion"], 2);
        EXPECT_TRUE(J["error"].is_null());
        // Each key must be present even when its value is null, so scripts can rely on the same
        // shape for every format.
        for (const char* Key :
             {"region", "clientVersion", "observerVersion", "endStartupChunkId", "startGameChunkId",
              "endGameChunkId", "endGameKeyFrameId", "firstAvailableChunkId", "firstAvailableKeyFrameId",
              "keyFrames", "screenshots", "complete", "error", "metadata"})
            EXPECT_TRUE(J.contains(Key)) << Key;
        EXPECT_EQ(Cli("verify " + Q(In)).Code, 0) << C.File;
        EXPECT_EQ(Cli("info " + Q(In)).Code, 0) << C.File;

        // Each case writes its own target name, so the three conversions cannot collide.
        const auto Out = Dir / (std::string(C.File) + ".converted.lrf");
        const TestSupport::TCliRun Convert = Cli("convert " + Q(In) + " " + Q(Out));
        ASSERT_EQ(Convert.Code, 0) << C.File << ": " << Convert.Err;
        EXPECT_FALSE(Contains(Convert.Err, "\r")) << "progress is for terminals only";
        EXPECT_EQ(Cli("verify " + Q(Out)).Code, 0);
        const auto Converted = Halix::TJson::parse(Cli("info --json " + Q(Out)).Out);
        EXPECT_EQ(Converted["format"], "lrf");
        EXPECT_EQ(Converted["gameId"], C.GameId);
        // Chunk and key frame lists are compared whole, so converting from any format must keep
        // every id.
        EXPECT_EQ(Converted["chunks"], J["chunks"]);
        EXPECT_EQ(Converted["keyFrames"], J["keyFrames"]);
        EXPECT_EQ(Converted["platform"], C.Platform);
        EXPECT_EQ(Converted["metadata"]["players"], J["metadata"]["players"]);
        // Running the same conversion a second time, onto the file the first one made, must fail
        // with code 1.
        EXPECT_EQ(Cli("convert " + Q(In) + " " + Q(Out)).Code, 1) << "an existing target is not overwritten";
    }
}

TEST_F(ReplayCli, ScreenshotsAreWrittenAsNumberedFiles)
{
    const auto Folder = Dir / "shots";
    // The folder does not exist beforehand; the command creates it and numbers the files from 001
    // with three digits.
    ASSERT_EQ(Cli("screenshots " + Q(Dir / "sample.lrf") + " " + Q(Folder)).Code, 0);
    ASSERT_TRUE(fs::exists(Folder / "screenshot_001.jpg"));
    EXPECT_EQ(TestSupport::ReadAll(Folder / "screenshot_001.jpg").substr(0, 2), "\xFF\xD8");
}

TEST_F(ReplayCli, UnreadableFilesAndBadUsage)
{
    const std::string Lrf = TestSupport::ReadAll(Dir / "sample.lrf");
    // The last 40 bytes are cut off, so the file ends in the middle of its data.
    TestSupport::WriteAll(Dir / "cut.lrf", Lrf.substr(0, Lrf.size() - 40));
    TestSupport::WriteAll(Dir / "junk.rofl", "definitely not a replay");
    const TestSupport::TCliRun Cut = Cli("verify " + Q(Dir / "cut.lrf"));
    EXPECT_EQ(Cut.Code, 1);
    EXPECT_NE(Cut.Out.find("FAILED"), std::string::npos);
    EXPECT_EQ(Cli("verify " + Q(Dir / "junk.rofl")).Code, 1);
    const TestSupport::TCliRun Info = Cli("info --json " + Q(Dir / "junk.rofl"));
    EXPECT_EQ(Info.Code, 1);
    EXPECT_EQ(Halix::TJson::parse(Info.Out)["loadFailed"], true);
    EXPECT_EQ(Cli("verify " + Q(Dir / "missing.lrf")).Code, 1);
    // A target not ending in .lrf is a usage error (2), not a read error (1), as is verify with no
    // file.
    EXPECT_EQ(Cli("convert " + Q(Dir / "sample.rofl") + " " + Q(Dir / "out.txt")).Code, 2);
    EXPECT_EQ(Cli("verify").Code, 2);
}

// 170,000 opening and 170,000 closing brackets make 340,000 bytes after the short prefix; the
// reported limit is 512 levels.
TEST_F(ReplayCli, DeeplyNestedMetadataFailsCleanlyInEveryCommand)
{
    // 170,000 levels in 340 KB: every command crashed with SIGSEGV on it.
    const std::string Deep = R"({"matchID":5,"encryptionKey":"k","x":)" + std::string(170000, '[') +
                             std::string(170000, ']') + "}";
    const auto File = Dir / "deep.lrf";
    TestSupport::WriteAll(File, BuildLrf(Deep, ""));
    const TestSupport::TCliRun Info = Cli("info " + Q(File));
    EXPECT_EQ(Info.Code, 1);
    EXPECT_TRUE(Contains(Info.Err, "deeper than 512")) << Info.Err;
    const TestSupport::TCliRun Json = Cli("info --json " + Q(File));
    EXPECT_EQ(Json.Code, 1);
    // JsonParse is used so that output which is not JSON fails the assertion instead of ending the
    // test.
    const auto J = Halix::JsonParse(Json.Out);
    ASSERT_TRUE(J.has_value()) << Json.Out.substr(0, 200);
    EXPECT_EQ((*J)["loadFailed"], true);
    EXPECT_TRUE((*J)["gameId"].is_null());
    const TestSupport::TCliRun Verify = Cli("verify " + Q(File));
    EXPECT_EQ(Verify.Code, 1);
    EXPECT_TRUE(Contains(Verify.Out, "FAILED")) << Verify.Out;
    const TestSupport::TCliRun Convert = Cli("convert " + Q(File) + " " + Q(Dir / "out.lrf"));
    EXPECT_EQ(Convert.Code, 1);
    EXPECT_TRUE(Contains(Convert.Err, "Cannot read")) << Convert.Err;
    // A conversion that fails on reading must not leave a partial target.
    EXPECT_FALSE(fs::exists(Dir / "out.lrf"));
}

TEST_F(ReplayCli, InfoJsonIsValidWhateverTheBytes)
{
    // An observer version that is not UTF-8 made the serialiser throw and the command abort.
    WriteRecording(Dir / "v.lrf", 3, "1.\xff\xfe");
    const TestSupport::TCliRun Info = Cli("info --json " + Q(Dir / "v.lrf"));
    EXPECT_EQ(Info.Code, 0) << Info.Err;
    const auto J = Halix::JsonParse(Info.Out);
    ASSERT_TRUE(J.has_value()) << Info.Out;
    // Each of the two invalid bytes becomes U+FFFD, the Unicode replacement character, which takes
    // three bytes in UTF-8.
    EXPECT_EQ((*J)["observerVersion"], "1.\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(ReplayCli, DamagedFilesAreReportedAndConvertedOnlyWhenSalvaged)
{
    // A recording that lost its last record: the old convert wrote a smaller file that verified.
    const auto Whole = Dir / "whole.lrf";
    WriteRecording(Whole, 5);
    const std::string Bytes = TestSupport::ReadAll(Whole);
    // The byte size of chunk 5's record as LrfRecord encodes it; removing exactly that many bytes
    // from the end drops the last record whole and leaves the records before it intact.
    const size_t Last =
        LrfRecord("GET /observer-mode/rest/consumer/getGameDataChunk/EUW1/4000000009/5/token", "chunk-5")
            .size();
    const auto Cut = Dir / "cut.lrf";
    TestSupport::WriteAll(Cut, Bytes.substr(0, Bytes.size() - Last));
    // A predecessor file whose content ends early: every such file used to verify as OK.
    const std::string Content = Halix::DecompressStream(TestSupport::ReadAll(Dir / "sample.replay")).value();
    const auto CutReplay = Dir / "cut.replay";
    TestSupport::WriteAll(CutReplay, ReplayFixtures::Compress(Content.substr(0, Content.size() - 5), true));

    // Both damaged files must behave alike: refused without --salvage, converted with it.
    for (const auto& File : {Cut, CutReplay}) {
        const TestSupport::TCliRun Verify = Cli("verify " + Q(File));
        EXPECT_EQ(Verify.Code, 1) << File;
        EXPECT_TRUE(Contains(Verify.Out, "FAILED") && Contains(Verify.Out, "cut off") &&
                    Contains(Verify.Out, "--salvage"))
            << Verify.Out;
        EXPECT_EQ(Cli("info " + Q(File)).Code, 1) << File;
        const auto Out = Dir / (File.filename().string() + ".out.lrf");
        const TestSupport::TCliRun Refused = Cli("convert " + Q(File) + " " + Q(Out));
        EXPECT_EQ(Refused.Code, 1) << File;
        EXPECT_TRUE(Contains(Refused.Err, "--salvage")) << Refused.Err;
        // A refused conversion leaves no target file behind.
        EXPECT_FALSE(fs::exists(Out));
        const TestSupport::TCliRun Salvaged = Cli("convert --salvage " + Q(File) + " " + Q(Out));
        EXPECT_EQ(Salvaged.Code, 0) << Salvaged.Err;
        // A salvaged conversion has to say what it left out, so the user knows the copy is
        // smaller.
        EXPECT_TRUE(Contains(Salvaged.Out, "Left out")) << Salvaged.Out;
        EXPECT_EQ(Cli("verify " + Q(Out)).Code, 0) << File;
    }
    // The exact directory contents: the three samples, the files made here, and the two salvaged
    // copies; no refused target or temporary file may remain.
    EXPECT_EQ(FilesIn(Dir.Path()),
              (std::set<std::string>{"sample.lrf", "sample.rofl", "sample.replay", "whole.lrf", "cut.lrf",
                                     "cut.replay", "cut.lrf.out.lrf", "cut.replay.out.lrf"}));
}

// Each run's peak resident size comes from wait4's rusage; ru_maxrss is counted in KiB on Linux.
TEST_F(ReplayCli, AForgedScreenshotSizeAllocatesNothing)
{
    // Sizes of 60 MB (within the screenshot limit) and 2 GiB (beyond it) in a file of a few
    // hundred bytes: verify allocated them before finding the bytes missing.
    const auto PeakKiB = [&](const fs::path& File) {
        const pid_t Pid = TestSupport::Spawn({CliPath, "verify", File.string()},
                                             TestSupport::CurrentEnvironment(), Dir / "verify.txt");
        int Status = 0;
        struct rusage Usage {};
        // (-1, 0) when the process could not be started or waited for, which fails the code
        // checks.
        if (Pid == 0 || ::wait4(Pid, &Status, 0, &Usage) != Pid)
            return std::pair<int, long>(-1, 0);
        return std::pair<int, long>(WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, Usage.ru_maxrss);
    };
    // The sample's peak is the baseline that each forged file is measured against.
    const auto [SampleCode, Baseline] = PeakKiB(Dir / "sample.lrf");
    ASSERT_EQ(SampleCode, 0);
    const std::string Rec =
        LrfRecord("GET /observer-mode/rest/consumer/getGameDataChunk/EUW1/5/4/token", "body");
    for (int64_t Size : {int64_t(60000000), int64_t(2147483647)}) {
        // The stream entry covers the single chunk record, and the screenshot entry s0 starts
        // where it ends and claims Size bytes, while only the four bytes "JPEG" follow.
        const std::string Meta =
            TJson({{"matchID", 5},
                   {"encryptionKey", "k"},
                   {"dataIndex",
                    {{{"Key", "stream"}, {"Value", {{"offset", 0}, {"size", 9 + Rec.size()}}}},
                     {{"Key", "s0"}, {"Value", {{"offset", 9 + Rec.size()}, {"size", Size}}}}}}})
                .dump();
        const auto File = Dir / "shot.lrf";
        TestSupport::WriteAll(File, BuildLrf(Meta, Rec + "JPEG"));
        const auto [Code, Peak] = PeakKiB(File);
        EXPECT_EQ(Code, 1) << Size;
        EXPECT_TRUE(Contains(TestSupport::ReadAll(Dir / "verify.txt"), "FAILED")) << Size;
        // 30 * 1024 KiB is 30 MiB above the baseline, well under the 60 MB and 2 GiB claimed.
        EXPECT_LT(Peak, Baseline + 30 * 1024)
            << Size << ": peak KiB against " << Baseline << " for the sample";
    }
}

TEST_F(ReplayCli, AnInterruptedConversionLeavesNothingBehind)
{
    // 50 MB of chunks take a while to convert; Ctrl-C once the temporary file is there.
    std::vector<ReplayFixtures::TRoflEntry> Entries = {{1, 2, std::string(1000, 'k')}};
    // 200 chunks of 256 KiB each come to 52,428,800 bytes, the 50 MB of the comment above.
    for (uint32_t Id = 1; Id <= 200; ++Id)
        Entries.push_back({Id, 1, std::string(256 * 1024, static_cast<char>('a' + Id % 26))});
    const auto In = Dir / "big.rofl";
    TestSupport::WriteAll(In, ReplayFixtures::BuildRofl(R"({"gameLength":1000})", 77, "key", Entries));
    const auto Out = Dir / "big.lrf";
    const pid_t Pid = TestSupport::Spawn({CliPath, "convert", In.string(), Out.string()},
                                         TestSupport::CurrentEnvironment(), Dir / "convert.txt");
    ASSERT_NE(Pid, 0);
    // Any name beginning with big.lrf counts, so a temporary file beside the target shows that
    // writing has begun.
    const auto Started = [&] {
        for (const auto& Name : FilesIn(Dir.Path()))
            if (Name.starts_with("big.lrf"))
                return true;
        return false;
    };
    // Polls every 5 ms for at most 6000 rounds, about 30 s; SIGINT is sent even if no file ever
    // showed up.
    for (int I = 0; I < 6000 && !Started(); ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(Pid, SIGINT);
    // The wait is 120 s scaled by TimeScale, for the case where the signal arrives after the work
    // is done.
    const int Code = TestSupport::WaitExit(Pid, std::chrono::seconds(120 * TestSupport::TimeScale()));
    const std::string Said = TestSupport::ReadAll(Dir / "convert.txt");
    // Either the signal came after the end, and the file is whole, or nothing is left at all.
    if (Code == 0) {
        EXPECT_EQ(Cli("verify " + Q(Out)).Code, 0);
    } else {
        EXPECT_EQ(Code, 1) << Said;
        EXPECT_TRUE(Contains(Said, "Interrupted")) << Said;
        EXPECT_FALSE(fs::exists(Out));
    }
    // In both outcomes no name containing .tmp may remain in the folder.
    for (const auto& Name : FilesIn(Dir.Path()))
        EXPECT_FALSE(Contains(Name, ".tmp")) << Name;
}
