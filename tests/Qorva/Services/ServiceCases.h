/*
 * Shared service-framework cases that reach the main loop only through a pump, so the same checks
 * run under each loop implementation. Each case builds a TFixture, which resets the manager and
 * attaches a log that CountLines searches. It then creates TTestService objects with new and hands
 * them to TServiceManager, which frees them in FreeAll from the fixture's destructor, except for a
 * service whose run will not stop. TTestService records how many runs there were, how many
 * overlapped and when each began, and it runs an optional task inside each run. Interval values
 * are milliseconds, as Unit.count() shows, and QUILLANE_SERVICE_CASES turns every case into a test
 * of a given suite.
 */
#pragma once
// The service framework's cases, run against each main-loop implementation (headless here,
// Qt in tests/ui). A Pump serves the loop on the calling (main) thread until a condition holds
// or time runs out. Times are scaled down: one "second" of the framework's story is Unit.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Services/Base.h"
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ServiceCases {

using namespace std::chrono_literals;
using TPump = std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>;
using TClock = std::chrono::steady_clock;

// At 30 ms per unit, LongRun's 5-unit interval is 150 ms and its 7-unit task takes 210 ms.
inline constexpr auto Unit = 30ms;

class TTestService : public Qorva::TService {
  public:
    // Required is a bitmask of conditions that must all hold; with 0 the service starts with
    // StartAll without waiting for any condition.
    TTestService(bool Threaded, int32_t Interval, int32_t Required,
                 std::function<void(TTestService&)> Task = {})
        : FTask(std::move(Task))
    {
        SetThreaded(Threaded);
        SetInterval(Interval);
        SetRequiredConditions(Required);
    }
    void PerformTask() override
    {
        // Concurrent goes up first; the loop then raises MaxConcurrent to Now unless it already
        // holds a value at least as large. compare_exchange_weak reloads Seen on each failure, so
        // with Seen 1 and Now 2 it stores 2, and with Seen 3 it stops at once.
        const int Now = ++Concurrent;
        int Seen = MaxConcurrent.load();
        while (Now > Seen && !MaxConcurrent.compare_exchange_weak(Seen, Now)) {
        }
        {
            std::lock_guard Lock(StartsLock);
            // Start times are taken under StartsLock because threaded runs add them from a worker
            // thread while the main thread may read them.
            Starts.push_back(TClock::now());
        }
        // A run is counted when it begins, before the task, so a task can see Runs == 1 during the
        // first run and a pump waiting on Runs does not wait for the task to end.
        ++Runs;
        // The destructor lowers Concurrent when PerformTask leaves, even when the task throws.
        struct TLeave {
            std::atomic<int>& C;
            ~TLeave() { --C; }
        } Leave{Concurrent};
        if (FTask)
            FTask(*this);
    }
    std::atomic<int> Runs{0};
    std::atomic<int> Concurrent{0};
    std::atomic<int> MaxConcurrent{0};
    std::mutex StartsLock;
    std::vector<TClock::time_point> Starts;

  private:
    std::function<void(TTestService&)> FTask;
};

// Fresh manager state and a log to read, for each case.
struct TFixture {
    TFixture()
    {
        // The reset comes first so that no state from an earlier case carries over.
        Qorva::TServiceManager::ResetForTests();
        Halix::SetProgramLog(&Log);
    }
    ~TFixture()
    {
        // Services are freed while the log is still attached, so their lines are recorded; then
        // the manager is reset for the next case.
        Qorva::TServiceManager::FreeAll();
        Qorva::TServiceManager::ResetForTests();
        Halix::SetProgramLog(nullptr);
    }
    size_t CountLines(const std::string& Text) const
    {
        const auto Lines = Log.Lines();
        return static_cast<size_t>(std::count_if(Lines.begin(), Lines.end(), [&](const std::string& L) {
            // Only lines where Text directly follows a colon and three spaces are counted.
            return L.find(":   " + Text) != std::string::npos;
        }));
    }
    TestSupport::TTempDir Dir;
    Halix::TLogFile Log{Dir.Path().string() + "/", "Test"};
};

inline void RequiredConditionsStartAndStop(const TPump& Pump)
{
    TFixture F;
    using namespace Qorva;
    // S needs both conditions; Always needs none and starts with StartAll.
    auto* S = new TTestService(true, 1000, ConditionAccountKnown | ConditionUpdateChecked);
    auto* Always = new TTestService(false, 1000, 0);
    TServiceManager::StartAll();
    EXPECT_TRUE(Always->Started());
    EXPECT_FALSE(S->Started());

    TServiceManager::SetCondition(ConditionAccountKnown, true);
    EXPECT_FALSE(S->Started());
    TServiceManager::SetCondition(ConditionUpdateChecked, true);
    // The start happens inside SetCondition, so Started is true at once.
    EXPECT_TRUE(S->Started());
    // The first run comes at once, not one interval later.
    EXPECT_TRUE(Pump([&] { return S->Runs >= 1; }, 500ms));

    TServiceManager::SetCondition(ConditionAccountKnown, false);
    EXPECT_FALSE(S->Started());
    // Started turns false at once, but the run on S's thread may still be finishing;
    // WaitUntilStopped waits up to 2000 ms for it.
    EXPECT_TRUE(S->WaitUntilStopped(2000));
    TServiceManager::SetCondition(ConditionAccountKnown, true);
    EXPECT_TRUE(S->Started());
    TServiceManager::SetCondition(ConditionUpdateChecked, false);
    EXPECT_FALSE(S->Started());
    EXPECT_TRUE(Always->Started());
    // Three starts (Always once and S twice) and two stops, both of them S.
    EXPECT_EQ(F.CountLines("Starting service: TTestService"), 3u);
    EXPECT_EQ(F.CountLines("Stopping service: TTestService"), 2u);
}

inline void UnchangedConditionCallsNothing(const TPump&)
{
    TFixture F;
    using namespace Qorva;
    int Calls = 0;
    // The scoped connection is declared after F, so it disconnects before F frees the services.
    const Halix::TScopedConnection Listener = TServiceManager::AddConditionListener(
        ConditionGameRunning, [&] { ++Calls; }, TConditionListenerSubscriptionType::Both, false);
    auto* S = new TTestService(false, 1000, ConditionGameRunning);
    TServiceManager::StartAll();
    TServiceManager::SetCondition(ConditionGameRunning, true);
    EXPECT_EQ(Calls, 1);
    S->Stop(); // stopped by hand: a repeated "active" must not start it again
    TServiceManager::SetCondition(ConditionGameRunning, true);
    // Setting the same value again does not call the listener.
    EXPECT_EQ(Calls, 1);
    EXPECT_FALSE(S->Started());
    TServiceManager::SetCondition(ConditionGameNotRunning, false); // was not set either
    EXPECT_EQ(Calls, 1);
}

inline void NeverServiceStartsOnlyExplicitly(const TPump& Pump)
{
    TFixture F;
    using namespace Qorva;
    // ConditionNever keeps the service from being started by any condition.
    auto* S = new TTestService(true, 1000, ConditionNever);
    TServiceManager::SetCondition(ConditionGameRunning, true);
    TServiceManager::StartAll();
    // Sets every bit from 1 up to ConditionClientFolderFound; the Bit != 0 test also ends the loop
    // if the shift runs out of bits.
    for (int32_t Bit = 1; Bit != 0 && Bit <= ConditionClientFolderFound; Bit <<= 1)
        TServiceManager::SetCondition(Bit, true);
    EXPECT_FALSE(S->Started());
    // StartService starts it whatever its conditions are.
    TServiceManager::StartService(S);
    EXPECT_TRUE(S->Started());
    EXPECT_TRUE(Pump([&] { return S->Runs >= 1; }, 500ms));
}

inline void LongRunDelaysTheNextTickAndNeverOverlaps(const TPump& Pump)
{
    TFixture F;
    // A 7-unit task every 5 units: runs start every 10 units (the first tick after a run ends).
    auto* S = new TTestService(true, static_cast<int32_t>((5 * Unit).count()), 0, [](TTestService&) {
        Halix::InterruptibleSleep(static_cast<int32_t>((7 * Unit).count()));
    });
    Qorva::TServiceManager::StartAll();
    ASSERT_TRUE(Pump([&] { return S->Runs >= 4; }, 5s));
    S->Stop();
    EXPECT_TRUE(S->WaitUntilStopped(2000));
    // Runs happen one at a time even though each run is longer than the interval.
    EXPECT_EQ(S->MaxConcurrent, 1);
    std::lock_guard Lock(S->StartsLock);
    for (size_t I = 1; I < S->Starts.size(); ++I) {
        const auto Gap = S->Starts[I] - S->Starts[I - 1];
        EXPECT_GE(Gap, 8 * Unit) << "run " << I;  // not back to back (7) nor every tick (5)
        EXPECT_LT(Gap, 15 * Unit) << "run " << I; // not two ticks skipped
    }
}

inline void ListenersFollowTheirSubscription(const TPump& Pump)
{
    TFixture F;
    using namespace Qorva;
    std::vector<std::string> Calls;
    std::mutex CallsLock;
    // Each flag starts at the value its check rejects, so a check passes only if the listener
    // really ran, and ran on the expected thread.
    std::atomic<bool> SyncOnMain{false};
    std::atomic<bool> DirectOnMain{true};
    auto Record = [&](std::string Name) {
        std::lock_guard Lock(CallsLock);
        Calls.push_back(std::move(Name));
    };
    const Halix::TProc Active([&] { Record("active"); });
    const Halix::TProc Inactive([&] { Record("inactive"); });
    const Halix::TProc Both([&] {
        Record("both");
        SyncOnMain = Halix::IsMainThread();
    });
    const Halix::TProc Direct([&] { DirectOnMain = Halix::IsMainThread(); });
    // These two are kept as plain connections so they can be disconnected partway through; the
    // others are scoped and last until the end.
    auto ActiveListener = TServiceManager::AddConditionListener(
        ConditionClientRunning, Active, TConditionListenerSubscriptionType::Active, false);
    const Halix::TScopedConnection InactiveListener = TServiceManager::AddConditionListener(
        ConditionClientRunning, Inactive, TConditionListenerSubscriptionType::Inactive, false);
    auto BothListener = TServiceManager::AddConditionListener(ConditionClientRunning, Both,
                                                              TConditionListenerSubscriptionType::Both, true);
    const Halix::TScopedConnection DirectListener = TServiceManager::AddConditionListener(
        ConditionClientRunning, Direct, TConditionListenerSubscriptionType::Both, false);
    const Halix::TScopedConnection RootListener = TServiceManager::AddConditionListener(
        ConditionRootFound, Active, TConditionListenerSubscriptionType::Both, false);

    // From a worker: the synchronized listener runs on the main thread, the others on the worker.
    std::atomic<bool> Done{false};
    std::thread Worker([&] {
        TServiceManager::SetCondition(ConditionClientRunning, true);
        TServiceManager::SetCondition(ConditionClientRunning, false);
        Done = true;
    });
    // While the worker sets the conditions, the pump serves the main thread so that the
    // synchronized listener can run.
    EXPECT_TRUE(Pump([&] { return Done.load(); }, 5s));
    Worker.join();
    EXPECT_TRUE(SyncOnMain);
    EXPECT_FALSE(DirectOnMain);
    {
        std::lock_guard Lock(CallsLock);
        // Within each change the listeners run in the order they were added; "both" from the first
        // change comes before "inactive" from the second, so the worker's first SetCondition
        // returns only after the main thread has run it.
        EXPECT_EQ(Calls, (std::vector<std::string>{"active", "both", "inactive", "both"}));
        Calls.clear();
    }
    ActiveListener.Disconnect();
    BothListener.Disconnect();
    // Only Inactive and Direct remain on ClientRunning: Inactive ignores a change to active and
    // Direct records nothing, so the single entry comes from RootListener.
    TServiceManager::SetCondition(ConditionClientRunning, true);
    TServiceManager::SetCondition(ConditionRootFound, true); // Active is still subscribed here
    EXPECT_EQ(Calls, (std::vector<std::string>{"active"}));
}

inline void FreeAllStopsWaitsAndFreesOnce(const TPump&)
{
    TFixture F;
    using namespace Qorva;
    // Services get 300 ms to stop before FreeAll gives up on them.
    TServiceManager::SetStopTimeout(static_cast<int32_t>((10 * Unit).count()));
    std::atomic<bool> Notified{false};
    // Ends every run with a synchronized call: the main thread, busy in FreeAll, must serve it.
    new TTestService(true, 1000, 0, [&](TTestService&) {
        // Keeps sleeping until InterruptibleSleep returns false, which freeing must bring about;
        // then it needs the main thread while FreeAll is holding it.
        while (Halix::InterruptibleSleep(1000)) {
        }
        Halix::SynchronizeFromWorker([&] { Notified = true; });
    });
    new TTestService(false, 1000, 0);
    std::atomic<bool> Release{false};
    // Ignores interruption and only polls Release, so it outlasts the stop timeout.
    auto* Stuck = new TTestService(true, 1000, 0, [&](TTestService&) {
        while (!Release)
            std::this_thread::sleep_for(1ms);
    });
    TServiceManager::StartAll();
    // Lets the threaded runs begin, so FreeAll finds both of them in the middle of their tasks.
    std::this_thread::sleep_for(2 * Unit);

    TServiceManager::FreeAll();
    // The second call must find nothing left to do.
    TServiceManager::FreeAll();
    EXPECT_TRUE(Notified);
    // Only the stuck one is left, alive, so its thread does not run on freed memory.
    EXPECT_EQ(TServiceManager::ServiceCount(), 1u);
    EXPECT_EQ(F.CountLines("Freeing services"), 1u);
    EXPECT_EQ(F.CountLines("Stopping service:"), 0u);
    // All three services log their termination; counting lines that end in " (failed)" shows that
    // only one of them, the stuck one, is reported as failing.
    EXPECT_EQ(F.CountLines("Terminated service: TTestService"), 3u);
    size_t Failed = 0;
    for (const auto& L : F.Log.Lines())
        Failed += L.size() > 9 && L.compare(L.size() - 9, 9, " (failed)") == 0;
    EXPECT_EQ(Failed, 1u);
    // Conditions no longer matter once freeing.
    TServiceManager::SetCondition(ConditionGameRunning, true);
    EXPECT_FALSE(TServiceManager::IsActive(ConditionGameRunning));

    // The manager kept Stuck, so the case deletes it itself once its run has ended.
    Release = true;
    EXPECT_TRUE(Stuck->WaitUntilStopped(5000));
    delete Stuck;
}

inline void ExceptionInTaskStillFinishesTheRun(const TPump& Pump)
{
    TFixture F;
    // The task runs once on the main loop and once on its own thread; each service is left for the
    // fixture to free.
    for (const bool Threaded : {false, true}) {
        auto* S = new TTestService(Threaded, static_cast<int32_t>(Unit.count()), 0,
                                   [](TTestService&) { throw std::runtime_error("bad task"); });
        Qorva::TServiceManager::StartService(S);
        // Runs keeps growing every 30 ms even though every run throws.
        EXPECT_TRUE(Pump([&] { return S->Runs >= 3; }, 2s)) << "threaded " << Threaded;
        S->Stop();
        EXPECT_TRUE(S->WaitUntilStopped(2000));
    }
    // Three failing runs in each mode give at least six lines.
    EXPECT_GE(F.CountLines("Failed running service TTestService (bad task)"), 6u);
}

inline void ChangeIntervalReloadsWithAnImmediateRun(const TPump& Pump)
{
    TFixture F;
    std::atomic<bool> SawTerminated{false};
    // The 60 s interval is far longer than the 2 s wait, so any run after the first comes from the
    // reload, not from the old timer.
    auto* S = new TTestService(true, 60000, 0, [&](TTestService& Self) {
        // The first run lasts until the reload ends it.
        if (Self.Runs == 1) {
            while (!Self.Terminated() && Halix::InterruptibleSleep(1000)) {
            }
            SawTerminated = Self.Terminated() && Halix::CurrentThreadTerminated();
        }
    });
    Qorva::TServiceManager::StartService(S);
    ASSERT_TRUE(Pump([&] { return S->Runs >= 1; }, 1s));
    // Changing the interval reloads the service: the first run is ended through Terminated and a
    // new run follows at once.
    S->ChangeInterval(static_cast<int32_t>(Unit.count()));
    // Run 1 is the blocked one, run 2 the immediate one after the reload, and run 3 the first on
    // the new 30 ms interval.
    EXPECT_TRUE(Pump([&] { return S->Runs >= 3 && !S->Reloading(); }, 2s));
    // The blocked run saw both the service's termination flag and its thread's.
    EXPECT_TRUE(SawTerminated);
    EXPECT_TRUE(S->Started());
    // Terminated is cleared again once the reload is done.
    EXPECT_FALSE(S->Terminated());
    EXPECT_EQ(S->Interval(), Unit.count());
    EXPECT_EQ(S->MaxConcurrent, 1);
}

} // namespace ServiceCases

// Each expansion evaluates the MakePump expression inside its own test body, so every test gets
// its own pump object.
#define QUILLANE_SERVICE_CASES(Suite, MakePump)                                                              \
    TEST(Suite, RequiredConditionsStartAndStop)                                                              \
    {                                                                                                        \
        ServiceCases::RequiredConditionsStartAndStop(MakePump);                                              \
    }                                                                                                        \
    TEST(Suite, UnchangedConditionCallsNothing)                                                              \
    {                                                                                                        \
        ServiceCases::UnchangedConditionCallsNothing(MakePump);                                              \
    }                                                                                                        \
    TEST(Suite, NeverServiceStartsOnlyExplicitly)                                                            \
    {                                                                                                        \
        ServiceCases::NeverServiceStartsOnlyExplicitly(MakePump);                                            \
    }                                                                                                        \
    TEST(Suite, LongRunDelaysTheNextTickAndNeverOverlaps)                                                    \
    {                                                                                                        \
        ServiceCases::LongRunDelaysTheNextTickAndNeverOverlaps(MakePump);                                    \
    }                                                                                                        \
    TEST(Suite, ListenersFollowTheirSubscription)                                                            \
    {                                                                                                        \
        ServiceCases::ListenersFollowTheirSubscription(MakePump);                                            \
    }                                                                                                        \
    TEST(Suite, FreeAllStopsWaitsAndFreesOnce)                                                               \
    {                                                                                                        \
        ServiceCases::FreeAllStopsWaitsAndFreesOnce(MakePump);                                               \
    }                                                                                                        \
    TEST(Suite, ExceptionInTaskStillFinishesTheRun)                                                          \
    {                                                                                                        \
        ServiceCases::ExceptionInTaskStillFinishesTheRun(MakePump);                                          \
    }                                                                                                        \
    TEST(Suite, ChangeIntervalReloadsWithAnImmediateRun)                                                     \
    {                                                                                                        \
        ServiceCases::ChangeIntervalReloadsWithAnImmediateRun(MakePump);                                     \
    }
