#include "Halix/Utils/Elevation.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/HeadlessMainLoop.h"
#include "Halix/Utils/SingleInstance.h"
#include "Halix/Utils/UserStore.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Halix;
using namespace std::chrono_literals;

TEST(SingleInstance, OneHolderAtATimeAndTheLockGoesWithItsHolder)
{
    TestSupport::TTempDir Dir;
    const std::string Folder = Dir.Path().string() + "/";
    TInstanceLock First("QorvaRunning", Folder), Second("QorvaRunning", Folder);
    EXPECT_EQ(First.Acquire(), TInstanceLockResult::Acquired);
    EXPECT_EQ(Second.Acquire(), TInstanceLockResult::HeldElsewhere);
    First.Release();
    EXPECT_EQ(Second.Acquire(), TInstanceLockResult::Acquired);

    TInstanceLock Nowhere("QorvaRunning", Folder + "missing/");
    EXPECT_EQ(Nowhere.Acquire(), TInstanceLockResult::Failed);
}

TEST(SingleInstance, HandOverPayloadIsUtf16WithoutTerminator)
{
    const std::string Text = "C:\\Spiele\\ü.lrf"; // 15 characters
    const std::string Message = EncodeHandOver(Text);
    ASSERT_EQ(Message.size(), 8U + 15U * 2U);
    EXPECT_EQ(HandOverSize(Message), 30U);
    EXPECT_EQ(Message.substr(8, 2), std::string("C\0", 2));
    EXPECT_EQ(DecodeHandOverPayload(Message.substr(8)), Text);

    std::string OtherId = Message;
    OtherId[0] = 1;
    EXPECT_FALSE(HandOverSize(OtherId));
    std::string Odd = Message;
    Odd[4] = 31;
    EXPECT_FALSE(HandOverSize(Odd));
    std::string Huge = Message;
    Huge[7] = 0x7F;
    EXPECT_FALSE(HandOverSize(Huge));
}

TEST(SingleInstance, TheRunningInstanceReceivesTheTextOnItsMainThread)
{
    TestSupport::TTempDir Dir;
    TScopedHeadlessMainLoop Loop;
    TInstanceLock Lock("QorvaRunning", Dir.Path().string() + "/");
    ASSERT_EQ(Lock.Acquire(), TInstanceLockResult::Acquired);
    std::vector<std::string> Received;
    bool OnMainThread = false;
    TInstanceServer Server(Lock.SocketName(), [&](const std::string& Text) {
        OnMainThread = IsMainThread();
        Received.push_back(Text);
    });
    ASSERT_TRUE(Server.Listening());

    // A peer that says nothing useful is dropped without harming the next one.
    {
        const int Handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::strncpy(Address.sun_path, Lock.SocketName().c_str(), sizeof(Address.sun_path) - 1);
        ASSERT_EQ(::connect(Handle, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
        const char Garbage[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        ASSERT_EQ(::write(Handle, Garbage, sizeof(Garbage)), 8);
        ::close(Handle);
    }

    bool Sent = false;
    std::thread Sender(
        [&] { Sent = SendToRunningInstance(Lock.SocketName(), "quillane2://replay/EUW1-42"); });
    Loop.Loop().ProcessUntil([&] { return !Received.empty(); }, 3000ms);
    Sender.join();
    EXPECT_TRUE(Sent);
    ASSERT_EQ(Received.size(), 1U);
    EXPECT_EQ(Received[0], "quillane2://replay/EUW1-42");
    EXPECT_TRUE(OnMainThread);
}

TEST(SingleInstance, StalledPeersDoNotHoldUpAHandOver)
{
    TestSupport::TTempDir Dir;
    TScopedHeadlessMainLoop Loop;
    TInstanceLock Lock("QorvaRunning", Dir.Path().string() + "/");
    ASSERT_EQ(Lock.Acquire(), TInstanceLockResult::Acquired);
    std::vector<std::string> Received;
    TInstanceServer Server(Lock.SocketName(), [&](const std::string& Text) { Received.push_back(Text); });
    ASSERT_TRUE(Server.Listening());

    // More peers than the server keeps at once: some say nothing, some stop in the middle of
    // the header or of the text.
    std::vector<int> Stalled;
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::strncpy(Address.sun_path, Lock.SocketName().c_str(), sizeof(Address.sun_path) - 1);
    const std::string Half = EncodeHandOver("half.lrf").substr(0, 12);
    for (int I = 0; I < 40; ++I) {
        const int Handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(Handle, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
        if (I % 3 != 0) {
            ASSERT_GT(::write(Handle, Half.data(), I % 3 == 1 ? 5 : Half.size()), 0);
        }
        Stalled.push_back(Handle);
    }

    std::atomic<bool> Sent{false};
    const auto Begin = std::chrono::steady_clock::now();
    std::thread Sender([&] { Sent = SendToRunningInstance(Lock.SocketName(), "/replays/EUW1-7.lrf", 1500); });
    Loop.Loop().ProcessUntil([&] { return !Received.empty(); }, 5000ms);
    Sender.join();
    // Served beside the stalled peers, not after their 2 s each.
    EXPECT_TRUE(Sent);
    EXPECT_LT(std::chrono::steady_clock::now() - Begin, 1500ms);
    EXPECT_EQ(Received, std::vector<std::string>{"/replays/EUW1-7.lrf"});
    for (const int Handle : Stalled)
        ::close(Handle);
}

TEST(SingleInstance, ALockTakenNamesItsHolder)
{
    TestSupport::TTempDir Dir;
    TInstanceLock First(".Quillane2", Dir.Path().string() + "/"),
        Second(".Quillane2", Dir.Path().string() + "/");
    EXPECT_EQ(Second.Holder(), "");
    ASSERT_EQ(First.Acquire(), TInstanceLockResult::Acquired);
    ASSERT_EQ(Second.Acquire(), TInstanceLockResult::HeldElsewhere);
    EXPECT_EQ(Second.Holder().rfind("process " + std::to_string(::getpid()), 0), 0U) << Second.Holder();
}

TEST(SingleInstance, SendingToNobodyFailsQuickly)
{
    TestSupport::TTempDir Dir;
    EXPECT_FALSE(SendToRunningInstance((Dir / "none.sock").string(), "a.lrf", 200));
}

TEST(UserStore, TextAndBytesSurviveAndStayInsideTheConfigFolder)
{
    TestSupport::TTempDir Dir;
    TUserStore Store("Software\\Brindlecote\\Quillane2", Dir.Path().string());
    EXPECT_EQ(Store.FileName(), (Dir / "Brindlecote/Quillane2.json").string());
    EXPECT_EQ(Store.ReadString("DataPath", "none"), "none");
    ASSERT_TRUE(Store.WriteString("DataPath", "/data/Quillane2/"));
    const std::string Bytes("\x00\x01\xff\x10\x20\x30\x40\x50", 8);
    ASSERT_TRUE(Store.WriteBinary("Monthly", Bytes));
    TUserStore Again("Software\\Brindlecote\\Quillane2", Dir.Path().string());
    EXPECT_EQ(Again.ReadString("DataPath", ""), "/data/Quillane2/");
    EXPECT_EQ(Again.ReadBinary("Monthly"), Bytes);
    EXPECT_FALSE(Again.ReadBinary("DataPath")) << "text is not bytes";
    EXPECT_TRUE(Again.DeleteValue("DataPath"));
    EXPECT_FALSE(Again.ValueExists("DataPath"));

    TUserStore Escaping("Software\\..\\..\\etc", Dir.Path().string());
    EXPECT_EQ(Escaping.FileName().find(".."), std::string::npos);

    TestSupport::WriteAll(Dir / "Brindlecote/Quillane2.json", "{ not json");
    EXPECT_EQ(Again.ReadString("DataPath", "fallback"), "fallback");
}

TEST(UserStore, OpeningRemovesTemporaryFilesOfInterruptedWrites)
{
    TestSupport::TTempDir Dir;
    const pid_t Dead = TestSupport::Spawn({"/bin/true"}, {});
    ASSERT_EQ(TestSupport::WaitExit(Dead, 5s), 0);
    const auto Folder = Dir / "Brindlecote";
    std::filesystem::create_directories(Folder);
    const auto Leftover = Folder / ("Quillane2.json.tmp" + std::to_string(Dead) + "-4");
    const auto Other = Folder / ("Other.json.tmp" + std::to_string(Dead) + "-4");
    TestSupport::WriteAll(Leftover, "{\"DataPath\": \"/da");
    TestSupport::WriteAll(Other, "{}");
    TUserStore Store("Software\\Brindlecote\\Quillane2", Dir.Path().string());
    EXPECT_FALSE(std::filesystem::exists(Leftover));
    EXPECT_TRUE(std::filesystem::exists(Other)) << "another file's";
}

TEST(Elevation, RestartGoesThroughTheLauncherOnceWithTheSameArgumentsAndE)
{
    TestSupport::TTempDir Dir;
    const auto Launcher = Dir / "launcher.sh";
    const auto Output = Dir / "args.txt";
    TestSupport::WriteAll(Launcher,
                          "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + Output.string() + "'\n");
    std::filesystem::permissions(Launcher, std::filesystem::perms::owner_all);
    SetElevationLauncher(Launcher.string());
    ResetElevationOnce();
    SetCommandLine({"/opt/q/quillane2", "/tmp/my replay.lrf"});

    std::atomic<bool> Started{false};
    ASSERT_TRUE(AcquireElevation([&] { Started = true; }));
    EXPECT_FALSE(AcquireElevation()) << "runs once per process";
    for (int I = 0; I < 200 && !std::filesystem::exists(Output); ++I)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(20ms);
    const std::string Args = TestSupport::ReadAll(Output);
    EXPECT_EQ(Args.rfind("env\n", 0), 0U);
    EXPECT_NE(Args.find("\n/tmp/my replay.lrf\n--e\n"), std::string::npos) << Args;
    for (int I = 0; I < 200 && !Started; ++I)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(Started);
    SetElevationLauncher("");
    ResetElevationOnce();
}

TEST(Elevation, WritableFoldersIncludeOnesStillToBeCreated)
{
    TestSupport::TTempDir Dir;
    EXPECT_TRUE(IsDirectoryWritable(Dir.Path().string()));
    EXPECT_TRUE(IsDirectoryWritable((Dir / "not yet" / "there/").string()));
    EXPECT_TRUE(std::filesystem::is_empty(Dir.Path())) << "the probe file is removed";
    EXPECT_FALSE(IsDirectoryWritable("/proc/1/"));
}
