// Where the League client's port and password come from: its command line, else its lockfile.
#include "Qorva/LoLAPI/LCUInfo.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Each case starts from port 1111 and password "old", so a field left unchanged shows that its
// switch was rejected. In the second case the non-numeric port keeps 1111 while the token "p" is
// still taken, so the two switches are parsed independently.
TEST(LCUCommandLineTest, TakesTokenAndPortFromTheirSwitches)
{
    struct TCase {
        const char* CommandLine;
        int32_t Port;
        const char* Pass;
    };
    // Start: port 1111, password "old".
    for (const TCase& C : {
             TCase{R"("C:\Riot Games\League of Legends\LeagueClientUx.exe" "--riotclient-auth-token=zzz" )"
                   R"("--app-port=53124" "--remoting-auth-token=Xy_9-aBc" "--app-pid=4242")",
                   53124, "Xy_9-aBc"},
             TCase{"--app-port=notanumber --remoting-auth-token=p", 1111, "p"},
             TCase{"--app-port 5000 --remoting-auth-token=a=b", 1111, "old"}, // no "=", two "="
             TCase{"", 1111, "old"},
         }) {
        SCOPED_TRACE(C.CommandLine);
        Qorva::TLCUInfo Info;
        Info.Port = 1111;
        Info.Pass = "old";
        Qorva::ParseLCUCommandLine(C.CommandLine, Info);
        EXPECT_EQ(Info.Port, C.Port);
        EXPECT_EQ(Info.Pass, C.Pass);
    }
}

// Each body is written as "lockfile" in a fresh temporary folder. Success must give port 53124 and
// password "Xy_9-aBc"; a rejected file leaves Port 0 and Pass empty. A trailing "\r\n" is
// accepted. Rejected cases: four fields, port 70000, a non-numeric port, an empty password and a
// 5000-character password.
TEST(LCULockfileTest, ReadsOnlyAWellFormedLockfile)
{
    struct TCase {
        std::string Text;
        bool Ok;
    };
    for (const TCase& C :
         {TCase{"LeagueClient:4242:53124:Xy_9-aBc:https", true},
          TCase{"LeagueClient:4242:53124:Xy_9-aBc:https\r\n", true},
          TCase{"LeagueClient:4242:53124:https", false}, TCase{"LeagueClient:4242:70000:pw:https", false},
          TCase{"LeagueClient:4242:port:pw:https", false}, TCase{"LeagueClient:4242:53124::https", false},
          TCase{"LeagueClient:4242:53124:" + std::string(5000, 'p') + ":https", false}}) {
        // Cut to 60 characters so the 5000-character case stays readable in the trace.
        SCOPED_TRACE(C.Text.substr(0, 60));
        TestSupport::TTempDir Dir;
        TestSupport::WriteAll(Dir / "lockfile", C.Text);
        Qorva::TLCUInfo Info;
        EXPECT_EQ(Qorva::ReadLCULockfile(Dir.Path().string(), Info), C.Ok);
        EXPECT_EQ(Info.Port, C.Ok ? 53124 : 0);
        EXPECT_EQ(Info.Pass, C.Ok ? "Xy_9-aBc" : "");
    }
    Qorva::TLCUInfo Info;
    // A folder without a lockfile also gives false.
    EXPECT_FALSE(Qorva::ReadLCULockfile("/nonexistent-folder", Info));
}

TEST(LCUConnectionTest, FallsBackToTheLockfileWhenTheCommandLineSaysNothing)
{
    // This test process has no such switches on its command line.
    TestSupport::TTempDir Dir;
    TestSupport::WriteAll(Dir / "lockfile", "LeagueClient:4242:53124:Xy_9-aBc:https");
    Qorva::TLCUInfo Info;
    // The pid is this test process's, whose command line has no client switches, so the values
    // must come from the lockfile in Dir.
    EXPECT_TRUE(Qorva::ReadLCUConnection(getpid(), Dir.Path().string(), Info));
    EXPECT_EQ(Info.Port, 53124);
    EXPECT_EQ(Info.Pass, "Xy_9-aBc");

    Qorva::TLCUInfo None;
    // With no switches and an empty folder path there is nowhere to read from, so the call gives
    // false and Port stays 0.
    EXPECT_FALSE(Qorva::ReadLCUConnection(getpid(), "", None));
    EXPECT_EQ(None.Port, 0);
}

} // namespace
