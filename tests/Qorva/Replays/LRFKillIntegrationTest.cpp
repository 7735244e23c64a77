// A recording process killed at any moment leaves a file that loads and holds every chunk of
// its last completed save.
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Replays/LRFReplay.h"
#include "TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace Qorva;

TEST(LRFKill, EveryKilledRecordingLeavesACompleteFile)
{
    TestSupport::TTempDir Dir;
    const auto File = (Dir / "killed.lrf").string();
    const auto Progress = (Dir / "progress.txt").string();
    // A fixed seed makes the kill delays, and so every run of the test, the same.
    std::mt19937 Random(12345);
    // Highest save number the recorder reported over all rounds; it never decreases, because each
    // round checks every chunk from 1 to it.
    int32_t LastSaved = 0;
    // Eight rounds record into the same file, so chunks saved in earlier rounds must still load in
    // later ones.
    for (int Round = 0; Round < 8; ++Round) {
        Halix::TStartOptions Options;
        Options.Program = std::string(QUILLANE_FAKES_BIN_DIR) + "/LRFRecorder";
        Options.Arguments = {File, Progress};
        const int32_t Pid = Halix::StartProcess(Options);
        ASSERT_NE(Pid, 0);
        // A random delay of 30 to 250 ms lets the kill land at varying points of the recorder's
        // work, including inside a save.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 250)(Random)));
        ASSERT_TRUE(Halix::TerminateProcessById(Pid));
        // Waits up to 500 × 5 ms = 2.5 s for the killed process to be gone before its files are
        // read.
        for (int I = 0; I < 500 && Halix::ProcessExists(Pid); ++I)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto Lines = Halix::SplitLines(TestSupport::ReadAll(Progress));
        // The last line is the latest completed save; a line that is not a number counts as 0 and
        // so cannot lower LastSaved.
        if (!Lines.empty())
            LastSaved = std::max(LastSaved, Halix::StrToIntDef(Lines.back(), 0));

        TLRFReplay R(File);
        // With no save reported yet and no file on disk, there is nothing to check this round.
        if (LastSaved == 0 && !std::filesystem::exists(File))
            continue; // killed before its first save
        ASSERT_TRUE(R.Load(TReplayAccess::Read)) << "round " << Round << ": " << R.LoadError();
        // A killed recording must load without a cut-off stream.
        ASSERT_FALSE(R.StreamTruncated());
        // Chunk Id must hold 3000 + Id % 5000 bytes; chunk 7, for example, holds 3007.
        for (int32_t Id = 1; Id <= LastSaved; ++Id)
            ASSERT_EQ(R.GetChunk(Id).size(), static_cast<size_t>(3000 + Id % 5000))
                << "round " << Round << " chunk " << Id;
        // Each screenshot the recorder saved must be 5000 bytes.
        for (int32_t Id = 0; Id < R.ScreenshotCount(); ++Id)
            ASSERT_EQ(R.GetScreenshot(Id).size(), 5000u);
    }
    // Across eight rounds the recorder must have got past its tenth save.
    EXPECT_GT(LastSaved, 10) << "the recorder never got going";
    // Whatever temporary files the kills left, the next writer removes them.
    TLRFReplay Writer(File);
    ASSERT_TRUE(Writer.Load(TReplayAccess::Write)) << Writer.LoadError();
    // Any name in the folder starting with killed.lrf.tmp counts as a leftover of a killed writer.
    for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
        EXPECT_FALSE(Entry.path().filename().string().starts_with("killed.lrf.tmp")) << Entry.path();
}
