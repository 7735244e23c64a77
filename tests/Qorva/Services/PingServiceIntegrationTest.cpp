// The ping service measures the region's ping address (here the loopback address, through the
// deployment setting) and shows the result on the main thread; it waits while a game runs.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Ping.h"
#include "Halix/Utils/ThreadManager.h"
#include "HeadlessPump.h"
#include "Qorva/Global.h"
#include "Qorva/Services/PingService.h"
#include "Qorva/Utils/Deployment.h"
#include "TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace Qorva;
using namespace std::chrono_literals;

namespace {

class PingServiceTest : public ::testing::Test {
  protected:
    PingServiceTest()
    {
        // The pump comes first so that this thread is the main thread before the service manager
        // and thread manager are reset.
        TestSupport::HeadlessPump();
        TServiceManager::ResetForTests();
        Halix::TThreadManager::ResetForTests();
        ClearDeploymentSettings();
        // The display gets no value when there is no measurement; it must run on the main thread,
        // and each call appends to Shown.
        SetPingDisplay([this](std::optional<int32_t> Ms) {
            EXPECT_TRUE(Halix::IsMainThread());
            Shown.push_back(Ms);
        });
    }
    ~PingServiceTest() override
    {
        // Services are freed before threads are ended, and the display is cleared because its
        // lambda holds this fixture, which is about to be destroyed.
        TServiceManager::FreeAll();
        Halix::TThreadManager::TerminateThreads(nullptr);
        TServiceManager::ResetForTests();
        Halix::TThreadManager::ResetForTests();
        SetPingDisplay({});
        ClearDeploymentSettings();
    }
    bool PumpUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Wait = 20s)
    {
        return TestSupport::HeadlessPump()(Condition, Wait * TestSupport::TimeScale());
    }

    std::vector<std::optional<int32_t>> Shown;
};

} // namespace

TEST_F(PingServiceTest, ShowsTheLoopbackTimeOnlyWhileNoGameRuns)
{
    // If a one-packet ping sends nothing, this machine cannot ping at all, so the case is skipped
    // instead of failing.
    if (Halix::Ping("127.0.0.1", 1, 1000).Sent == 0)
        GTEST_SKIP() << "no ICMP socket on this machine";
    // The region function returns "euw" and the address is stored under "Ping.EUW", so the service
    // has to find the setting from that region.
    SetDeploymentValue("Ping.EUW", "127.0.0.1");
    auto* Service = new TPingService({2, 1000, [] { return std::string("euw"); }});
    TServiceManager::StartAll();
    TServiceManager::SetCondition(ConditionAccountKnown, true);
    // ConditionAccountKnown alone is not enough; ConditionGameNotRunning is needed as well.
    EXPECT_FALSE(Service->Started()) << "a running game (or none checked yet) holds it back";
    TServiceManager::SetCondition(ConditionGameNotRunning, true);
    ASSERT_TRUE(Service->Started());
    ASSERT_TRUE(PumpUntil([&] { return !Shown.empty(); }));
    ASSERT_TRUE(Shown.front().has_value());
    EXPECT_LT(*Shown.front(), 1000);

    // "Reload" measures again at once, well before the 30 s interval.
    ReloadPing();
    EXPECT_TRUE(PumpUntil([&] { return Shown.size() >= 2; }, 10s));

    TServiceManager::SetCondition(ConditionGameNotRunning, false);
    // Dropping the condition stops the service before SetCondition returns.
    EXPECT_FALSE(Service->Started());
}

TEST_F(PingServiceTest, AnAddressThatCannotBeReachedShowsNoValueAndIsLoggedOnce)
{
    TestSupport::TTempDir Dir;
    Halix::TLogFile Log(Dir.Path().string() + "/", "Test");
    Halix::SetProgramLog(&Log);
    // The .invalid domain is reserved and never resolves, so the failure comes from the name
    // lookup.
    SetDeploymentValue("Ping.EUW", "no-such-host.invalid");
    auto* Service = new TPingService({1, 200, [] { return std::string("euw"); }});
    TServiceManager::StartAll();
    TServiceManager::SetCondition(ConditionAccountKnown, true);
    TServiceManager::SetCondition(ConditionGameNotRunning, true);
    ASSERT_TRUE(PumpUntil([&] { return !Shown.empty(); }));
    EXPECT_FALSE(Shown.front().has_value()) << "shown as \"?\"";
    Service->Reload();
    ASSERT_TRUE(PumpUntil([&] { return Shown.size() >= 2; }));
    EXPECT_FALSE(Shown.back().has_value());
    int Lines = 0;
    for (const auto& Line : Log.Lines())
        Lines +=
            Line.find("Ping estimate unavailable: Cannot resolve no-such-host.invalid") != std::string::npos;
    // Two failed measurements with the same message give exactly one log line.
    EXPECT_EQ(Lines, 1);
    // Done here because Log is local to the test and is destroyed before the fixture's destructor
    // calls FreeAll.
    TServiceManager::FreeAll();
    Halix::SetProgramLog(nullptr);
}
