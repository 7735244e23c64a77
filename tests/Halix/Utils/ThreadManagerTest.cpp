#include "Halix/Utils/ThreadManager.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/HeadlessMainLoop.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Each test gets its own main loop on the test thread and a fresh registry state.
class ThreadManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { Halix::TThreadManager::ResetForTests(); }
    void TearDown() override
    {
        // Leave no thread behind for the next test.
        Halix::TThreadManager::ResetForTests();
        Halix::TThreadManager::TerminateThreads(nullptr);
        Pump([] { return false; }, 20ms);
    }
    bool Pump(const std::function<bool()>& Until, std::chrono::milliseconds Max)
    {
        return FLoop.Loop().ProcessUntil(Until, Max);
    }
    Halix::TScopedHeadlessMainLoop FLoop;
};

TEST_F(ThreadManagerTest, EndedThreadIsUnregisteredAndNotifiedOnTheMainThread)
{
    std::atomic<bool> Ran{false};
    bool NotifiedOnMain = false;
    bool Notified = false;
    auto* Thread = Halix::TManagedThread::Create([&] { Ran = true; },
                                                 [&] {
                                                     Notified = true;
                                                     NotifiedOnMain = Halix::IsMainThread();
                                                 });
    EXPECT_TRUE(Halix::TThreadManager::IsRegistered(Thread));
    Thread->Start();
    ASSERT_TRUE(Pump([&] { return Notified; }, 5s));
    EXPECT_TRUE(Ran);
    EXPECT_TRUE(NotifiedOnMain);
    EXPECT_FALSE(Halix::TThreadManager::IsRegistered(Thread));
    // The object is gone by now or soon; asking it to stop is a no-op, as is nullptr.
    Halix::TThreadManager::TerminateThread(Thread);
    Halix::TThreadManager::TerminateThread(nullptr);
}

// A thread with nothing to do ends, and its object is freed on the main thread, while Start may
// still be storing it: the store must be complete first (ThreadSanitizer sees the difference).
TEST_F(ThreadManagerTest, ThreadsThatEndAtOnceAreFreedSafely)
{
    std::atomic<int> Ended{0};
    for (int I = 0; I < 50; ++I)
        Halix::TManagedThread::Spawn([] {}, [&Ended] { ++Ended; });
    ASSERT_TRUE(Pump([&] { return Ended.load() == 50; }, 10s));
    EXPECT_EQ(Halix::TThreadManager::Count(), 0U);
}

TEST_F(ThreadManagerTest, TerminateThreadsStopsEachThreadAndLogsOnce)
{
    TestSupport::TTempDir Dir;
    Halix::TLogFile Log(Dir.Path().string() + "/", "Test");
    std::atomic<int> Ended{0};
    int Notified = 0;
    for (int I = 0; I < 3; ++I) {
        new Halix::TManagedThread(
            false,
            [&] {
                while (!Halix::CurrentThreadTerminated())
                    Halix::InterruptibleSleep(1000);
                // A worker that reports to the main thread on its way out must not deadlock
                // with the main thread waiting for it.
                Halix::SynchronizeFromWorker([&] { ++Ended; });
            },
            [&] { ++Notified; });
    }
    // One never started: it has to go too, without waiting for a thread that does not exist.
    [[maybe_unused]] auto* NeverStarted = Halix::TManagedThread::Create([] {}, nullptr);
    EXPECT_EQ(Halix::TThreadManager::Count(), 4u);

    const auto Start = std::chrono::steady_clock::now();
    Halix::TThreadManager::TerminateThreads(&Log);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 2s); // the sleeps were interrupted
    EXPECT_EQ(Halix::TThreadManager::Count(), 0u);
    EXPECT_EQ(Ended, 3);
    EXPECT_EQ(Notified, 3);

    Halix::TThreadManager::TerminateThreads(&Log);
    const auto Lines = Log.Lines();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_NE(Lines[0].find(":   Terminating managed threads (4)"), std::string::npos);
    EXPECT_NE(Lines[1].find(":   Finished terminating managed threads"), std::string::npos);
}

TEST_F(ThreadManagerTest, InterruptibleSleepReturnsAtOnceOnStop)
{
    std::atomic<bool> Result{true};
    std::atomic<bool> Done{false};
    auto* Thread = new Halix::TManagedThread(
        false,
        [&] {
            Result = Halix::InterruptibleSleep(10000);
            Done = true;
        },
        nullptr);
    std::this_thread::sleep_for(20ms);
    const auto Start = std::chrono::steady_clock::now();
    Halix::TThreadManager::TerminateThread(Thread);
    ASSERT_TRUE(Pump([&] { return Done.load(); }, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 500ms);
    EXPECT_FALSE(Result);
    // Outside any managed thread nothing can stop the sleep.
    EXPECT_TRUE(Halix::InterruptibleSleep(1));
}

TEST_F(ThreadManagerTest, WaitServingMainThreadServesWorkerCallsAndTimesOut)
{
    std::atomic<bool> WorkerDone{false};
    int Value = 0;
    std::thread Worker([&] {
        Halix::SynchronizeFromWorker([&] { Value = 7; });
        WorkerDone = true;
    });
    // Blocking here, not pumping the loop: the call is served through the side queue.
    EXPECT_TRUE(Halix::WaitServingMainThread([&] { return WorkerDone.load(); }, 5000));
    Worker.join();
    EXPECT_EQ(Value, 7);
    // The copy posted to the loop is spent and runs nothing twice.
    Pump([] { return false; }, 10ms);
    EXPECT_EQ(Value, 7);

    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Halix::WaitServingMainThread([] { return false; }, 30));
    EXPECT_GE(std::chrono::steady_clock::now() - Start, 30ms);
}

TEST_F(ThreadManagerTest, SynchronizeFromWorkerRethrows)
{
    std::atomic<bool> Caught{false};
    std::thread Worker([&] {
        try {
            Halix::SynchronizeFromWorker([] { throw std::runtime_error("x"); });
        } catch (const std::runtime_error&) {
            Caught = true;
        }
    });
    Pump([&] { return Caught.load(); }, 5s);
    Worker.join();
    EXPECT_TRUE(Caught);
}

TEST_F(ThreadManagerTest, MethodThreads)
{
    // Free on terminate: the terminate method runs on the main thread, then the object is gone.
    std::atomic<bool> Ran{false};
    bool Terminated = false;
    new Halix::TMethodThread([&] { Ran = true; }, [&] { Terminated = Halix::IsMainThread(); }, true);
    EXPECT_TRUE(Pump([&] { return Terminated; }, 5s));
    EXPECT_TRUE(Ran);

    // Owned: deleting it stops it, even while it would report to the main thread.
    bool OwnedNotified = false;
    auto* Owned = new Halix::TMethodThread(
        [] {
            while (Halix::InterruptibleSleep(1000)) {
            }
        },
        [&] { OwnedNotified = true; }, false);
    std::this_thread::sleep_for(10ms);
    delete Owned;
    Pump([] { return false; }, 10ms);
    EXPECT_FALSE(OwnedNotified);
}

TEST(ManualResetEventTest, WaitsUntilSetAndStaysSet)
{
    Halix::TManualResetEvent Event(false);
    EXPECT_FALSE(Event.WaitFor(10));
    std::thread Setter([&] {
        std::this_thread::sleep_for(10ms);
        Event.SetEvent();
    });
    EXPECT_TRUE(Event.WaitFor(5000));
    Setter.join();
    EXPECT_TRUE(Event.WaitFor(0));
    Event.ResetEvent();
    EXPECT_FALSE(Event.IsSet());
}

} // namespace
