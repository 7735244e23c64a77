/*
 * Checks a set of general helpers: where the data directory resolves from the user store, which
 * client version table loads and with which revision, the crash report rate limit and its
 * attachments, RunConditional running a procedure once on a managed thread, and the settings
 * accessor without a store. Each test keeps its files in its own temporary directory, and most
 * install settings through TScopedSettings only for their own duration.
 */
#include "Qorva/Utils/General.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Utils/HeadlessMainLoop.h"
#include "Halix/Utils/ThreadManager.h"
#include "Halix/Utils/UserStore.h"
#include "Qorva/Global.h"
#include "TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace Qorva;
using namespace std::chrono_literals;

// The store is reused across cases, so each case first writes or deletes DataPath. Only an
// absolute path whose top folder exists is used, with a trailing separator added; every other
// value gives Documents plus "/Quillane2/".
TEST(DataDirectory, StoredPathIsUsedOnlyWhenUsable)
{
    TestSupport::TTempDir Dir;
    const std::string Documents = (Dir / "Documents").string();
    const std::string Fallback = Documents + "/Quillane2/";
    Halix::TUserStore Store(UserStoreKey, (Dir / "config").string());
    const std::string Existing = (Dir / "data").string();
    struct TCase {
        const char* Stored; // nullptr: no value
        std::string Expected;
    };
    const TCase Cases[] = {
        {nullptr, Fallback},
        {"", Fallback},
        {"C:", Fallback}, // a bare drive, a relative path here
        {"relative/data/", Fallback},
        {"/", Fallback},                                        // no folder at all
        {"/no-such-top-folder-here/Quillane2/", Fallback},      // the "drive" is missing
        {Existing.c_str(), Existing + "/"},                     // the separator is added
        {"/tmp/not-yet-created/Q/", "/tmp/not-yet-created/Q/"}, // the top folder exists
    };
    for (const auto& Case : Cases) {
        if (Case.Stored)
            Store.WriteString("DataPath", Case.Stored);
        else
            Store.DeleteValue("DataPath");
        EXPECT_EQ(ResolveDataDirectory(Store, Documents), Case.Expected)
            << (Case.Stored ? Case.Stored : "(none)");
    }
}

// Revision 48 is the built-in table's. A stored revision is used only when it is higher and the
// downloaded file exists; otherwise the built-in table loads and the setting reads back as 48.
TEST(ClientVersions, RevisionRules)
{
    struct TCase {
        const char* Stored; // [General] ClientVersions, nullptr: missing
        bool FileExists;
        int32_t Revision;
        bool FromFile;
    };
    const TCase Cases[] = {
        {nullptr, false, 48, false},
        {"50", false, 48, false}, // no downloaded table: back to the built-in one
        {"50", true, 50, true},
        {"48", true, 48, false}, // the built-in table is as new
        {"12", true, 48, false},
        {"junk", true, 48, false},
    };
    for (const auto& Case : Cases) {
        // Each case gets a fresh directory and settings, so no table file or setting carries over
        // between cases.
        TestSupport::TTempDir Dir;
        const std::string Data = Dir.Path().string() + "/";
        TScopedSettings Settings(Data + "settings.ini");
        if (Case.Stored)
            Settings.Store().WriteString("General", "ClientVersions", Case.Stored);
        if (Case.FileExists)
            TestSupport::WriteAll(Dir / "client_ver.txt", "Version,proj\r\n9.1,0.0.1.1\r\n");
        LoadClientVersions(Settings.Store(), Data);
        const auto List = ClientVersionList();
        const std::string What =
            std::string(Case.Stored ? Case.Stored : "(none)") + (Case.FileExists ? " with file" : "");
        EXPECT_EQ(ClientVersionsRevision(), Case.Revision) << What;
        ASSERT_FALSE(List.empty()) << What;
        if (Case.FromFile) {
            EXPECT_EQ(List, (std::vector<std::string>{"Version,proj", "9.1,0.0.1.1"})) << What;
        } else {
            EXPECT_EQ(List[0].rfind("Version,proj,en_us,", 0), 0U) << What;
            EXPECT_EQ(Settings.Store().ReadInteger("General", "ClientVersions", 0), 48) << What;
        }
    }
    ResetEnvironment();
}

TEST(ClientVersions, BuiltInTableHasTheDocumentedShape)
{
    TestSupport::TTempDir Dir;
    TScopedSettings Settings((Dir / "settings.ini").string());
    LoadClientVersions(Settings.Store(), Dir.Path().string() + "/");
    const auto List = ClientVersionList();
    ASSERT_GT(List.size(), 10U);
    // 19 commas make 20 fields per line.
    for (const auto& Line : List) // header + locale columns: the patcher's "more than 18 fields"
        EXPECT_EQ(std::count(Line.begin(), Line.end(), ','), 19) << Line;
    // List[0] is the header, so List[1] is the newest version.
    EXPECT_EQ(List[1].rfind("8.24,", 0), 0U) << "newest first";
    ResetEnvironment();
}

TEST(CrashReports, SecondSendWithin300SecondsIsRefused)
{
    TestSupport::TTempDir Dir;
    Halix::TIniFile Settings((Dir / "settings.ini").string());
    const Halix::TDateTime Start = Halix::Now();
    EXPECT_TRUE(CrashReportSendAllowed(Settings, Start)) << "nothing sent before";
    // The refusal at 299 s shows that the first allowed call recorded its time; at 300 s the
    // window is over.
    EXPECT_FALSE(CrashReportSendAllowed(Settings, Start + 299s));
    EXPECT_TRUE(CrashReportSendAllowed(Settings, Start + 300s));
    // A clock set back must not block reports until it catches up again.
    EXPECT_TRUE(CrashReportSendAllowed(Settings, Start - 3600s));

    // The crash file's "Log file: " line names the log to attach. The attachments come as report,
    // log, settings, in that order.
    TestSupport::WriteAll(Dir / "crash-1-2.txt", "x\nLog file: " + (Dir / "run.log").string() + "\n");
    TestSupport::WriteAll(Dir / "run.log", "log");
    const auto Files =
        CrashReportAttachments((Dir / "crash-1-2.txt").string(), (Dir / "settings.ini").string());
    std::vector<std::string> Sent;
    for (const auto& File : Files)
        Sent.push_back(File.Field + "=" + File.FileName);
    EXPECT_EQ(Sent, (std::vector<std::string>{"bugreport=" + (Dir / "crash-1-2.txt").string(),
                                              "logfile=" + (Dir / "run.log").string(),
                                              "settings=" + (Dir / "settings.ini").string()}));
}

TEST(RunConditional, RunsOnceOnAManagedThreadAndRemembersThatItRan)
{
    TestSupport::TTempDir Dir;
    TScopedSettings Scoped((Dir / "settings.ini").string());
    // The thread's end notification runs on this loop, so ProcessUntil must pump it, for up to 5
    // s, until the manager counts no threads.
    Halix::TScopedHeadlessMainLoop Loop;
    std::atomic<int> Runs{0};
    std::atomic<bool> OnAnotherThread{false};
    const auto Caller = std::this_thread::get_id();
    const auto Procedure = [&] {
        OnAnotherThread = std::this_thread::get_id() != Caller;
        ++Runs;
    };
    RunConditional("General", "SanitizedSeasonsS7", Procedure);
    // The thread is gone (its end notification ran here) once it wrote the setting.
    EXPECT_TRUE(Loop.Loop().ProcessUntil([] { return Halix::TThreadManager::Count() == 0; }, 5s));
    EXPECT_TRUE(Settings().ReadBool("General", "SanitizedSeasonsS7", false));
    EXPECT_EQ(Runs, 1);
    EXPECT_TRUE(OnAnotherThread);

    RunConditional("General", "SanitizedSeasonsS7", Procedure);
    EXPECT_EQ(Halix::TThreadManager::Count(), 0U) << "the setting says it ran: no thread";
    EXPECT_EQ(Runs, 1);
}

TEST(Environment, SettingsAccessorFailsLoudlyWithoutAStore)
{
    // Settings() throws std::logic_error until a TScopedSettings installs its store; once that
    // store is destroyed, none is installed again.
    ASSERT_FALSE(HasSettings());
    EXPECT_THROW(Settings(), std::logic_error);
    TestSupport::TTempDir Dir;
    {
        TScopedSettings Scoped((Dir / "settings.ini").string());
        EXPECT_EQ(&Settings(), &Scoped.Store());
    }
    EXPECT_FALSE(HasSettings());
    EXPECT_EQ(GetApplicationVersion(), "5.9.0.0");
}
