// Capturing another program's window by its process id, on a virtual X server of the test's own
// (so it runs the same on the offscreen and on the Xvfb run): the stand-in X11ColourWindow opens
// a window of a known size and colour, and the JPEG must decode to that part of it which lies on
// the screen, in that colour.
#include "Halix/Components/WindowCapture.h"

#include "Halix/Utils/Processes.h"
#include "TestSupport.h"

#include <QColor>
#include <QImage>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace std::chrono_literals;

namespace {

const std::string StandIn = QUILLANE_FAKES_BIN_DIR "/X11ColourWindow";

// An Xvfb of 800x600 at 24 bits that picks a free display number itself (-displayfd).
class TVirtualDisplay {
  public:
    TVirtualDisplay()
    {
        int Pipe[2];
        if (::pipe2(Pipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 3); // dup2 clears close-on-exec
        posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
        // -noreset: the server would otherwise reset, refusing connections for a moment, each
        // time its last client leaves (as every capture's own connection does).
        const char* Args[] = {"Xvfb",       "-displayfd", "3",   "-screen",  "0",
                              "800x600x24", "-nolisten",  "tcp", "-noreset", nullptr};
        pid_t Pid = 0;
        const int Error =
            ::posix_spawnp(&Pid, "Xvfb", &Actions, nullptr, const_cast<char* const*>(Args), environ);
        posix_spawn_file_actions_destroy(&Actions);
        ::close(Pipe[1]);
        if (Error != 0) {
            ::close(Pipe[0]);
            return;
        }
        FPid = Pid;
        // Xvfb writes the display number once it accepts clients.
        std::string Number;
        pollfd Wait{Pipe[0], POLLIN, 0};
        char C = 0;
        while (::poll(&Wait, 1, 10000) > 0 && ::read(Pipe[0], &C, 1) == 1 && C != '\n')
            Number += C;
        ::close(Pipe[0]);
        if (!Number.empty() && Number.find_first_not_of("0123456789") == std::string::npos)
            FName = ":" + Number;
    }
    ~TVirtualDisplay()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

    // Empty when no server could be started.
    const std::string& Name() const { return FName; }

  private:
    pid_t FPid = 0;
    std::string FName;
};

// A started program and, on the way out, everything it started.
class TRunning {
  public:
    TRunning(const std::string& Display, const std::string& Program, std::vector<std::string> Arguments)
    {
        Halix::TStartOptions Options;
        Options.Program = Program;
        Options.Arguments = std::move(Arguments);
        Options.Environment = {{"DISPLAY", Display}};
        FPid = Halix::StartProcess(Options);
    }
    ~TRunning() { Stop(); }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;

    int32_t Pid() const { return FPid; }
    void Stop()
    {
        for (const int32_t Child : Halix::DescendantProcesses(FPid))
            Halix::TerminateProcessById(Child);
        if (FPid > 0)
            Halix::TerminateProcessById(FPid);
        for (int I = 0; I < 200 && FPid > 0 && Halix::ProcessExists(FPid); ++I)
            std::this_thread::sleep_for(10ms);
        FPid = 0;
    }

  private:
    int32_t FPid = 0;
};

uint64_t WaitForWindow(int32_t Pid, const std::string& Display)
{
    for (int I = 0; I < 500; ++I) {
        if (const uint64_t Window = Halix::FindProcessWindow(Pid, Display))
            return Window;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

class WindowCaptureTest : public testing::Test {
  protected:
    void SetUp() override
    {
        if (FDisplay.Name().empty())
            GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
        ASSERT_TRUE(std::filesystem::exists(StandIn)) << StandIn;
    }
    TVirtualDisplay FDisplay;
};

} // namespace

// The stand-in run directly and through a launcher (as Wine's launcher runs the program in a
// child process); placed inside the screen and across its corner (only the part on the screen
// can be read).
TEST_F(WindowCaptureTest, TheProcessWindowIsCapturedInItsSizeAndColour)
{
    struct TCase {
        bool ThroughLauncher;
        const char* X;
        const char* Y;
        int Width, Height;
    };
    const TCase Cases[] = {
        {false, "40", "30", 320, 200},
        {true, "40", "30", 320, 200},
        {false, "700", "520", 100, 80}, // 800x600 screen
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.ThroughLauncher ? "launcher " : "") + C.X + "," + C.Y);
        const std::vector<std::string> Args = {"320", "200", "2080c0", C.X, C.Y};
        std::vector<std::string> LauncherArgs = {"-c", "\"$0\" \"$@\" & wait", StandIn};
        LauncherArgs.insert(LauncherArgs.end(), Args.begin(), Args.end());
        TRunning Program(FDisplay.Name(), C.ThroughLauncher ? "/bin/sh" : StandIn,
                         C.ThroughLauncher ? LauncherArgs : Args);
        ASSERT_GT(Program.Pid(), 0);
        ASSERT_NE(WaitForWindow(Program.Pid(), FDisplay.Name()), 0U);

        const std::string Jpeg = Halix::CaptureProcessWindowJpeg(Program.Pid(), 90, FDisplay.Name());
        ASSERT_GT(Jpeg.size(), 4U);
        EXPECT_EQ(Jpeg.substr(0, 2), "\xFF\xD8");
        const QImage Image = QImage::fromData(reinterpret_cast<const uchar*>(Jpeg.data()),
                                              static_cast<int>(Jpeg.size()), "JPEG");
        ASSERT_FALSE(Image.isNull());
        EXPECT_EQ(Image.width(), C.Width);
        EXPECT_EQ(Image.height(), C.Height);
        for (const QPoint At :
             {QPoint(0, 0), QPoint(C.Width / 2, C.Height / 2), QPoint(C.Width - 1, C.Height - 1)}) {
            const QColor Pixel = Image.pixelColor(At);
            EXPECT_NEAR(Pixel.red(), 0x20, 6);
            EXPECT_NEAR(Pixel.green(), 0x80, 6);
            EXPECT_NEAR(Pixel.blue(), 0xc0, 6);
        }
        // Once the program has ended its window goes with it (when the server sees it leave).
        const int32_t Pid = Program.Pid();
        Program.Stop();
        bool Gone = false;
        for (int I = 0; I < 200 && !Gone; ++I, std::this_thread::sleep_for(10ms))
            Gone = Halix::CaptureProcessWindowJpeg(Pid, 90, FDisplay.Name()).empty();
        EXPECT_TRUE(Gone);
    }
}

// Nothing to capture: a process without windows, a window id nobody owns, no X server.
TEST_F(WindowCaptureTest, WithoutAWindowOrADisplayTheAnswerIsEmpty)
{
    TRunning Program(FDisplay.Name(), StandIn, {"64", "64", "ff0000"});
    ASSERT_NE(WaitForWindow(Program.Pid(), FDisplay.Name()), 0U) << "the server answers";
    TRunning Windowless(FDisplay.Name(), QUILLANE_FAKES_BIN_DIR "/Idle", {});
    ASSERT_GT(Windowless.Pid(), 0);
    EXPECT_EQ(Halix::FindProcessWindow(Windowless.Pid(), FDisplay.Name()), 0U);
    EXPECT_TRUE(Halix::CaptureProcessWindowJpeg(Windowless.Pid(), 90, FDisplay.Name()).empty());
    EXPECT_TRUE(Halix::CaptureWindowJpeg(0x7ffffff, 90, FDisplay.Name()).empty());
    // A display nobody serves (the number is above what any test run uses).
    EXPECT_EQ(Halix::FindProcessWindow(Program.Pid(), ":64999"), 0U);
    EXPECT_TRUE(Halix::CaptureProcessWindowJpeg(Program.Pid(), 90, ":64999").empty());
}
