#pragma once
// The cases every main-loop implementation must pass. A test instantiates them with a Pump
// that serves the loop on the calling (main) thread until a condition holds or time runs out.
#include "Halix/Utils/MainThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace MainThreadCases {

using TPump = std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>;

inline void QueueRunsInOrderOnMainThread(const TPump& Pump)
{
    std::vector<int> Order;
    std::atomic<bool> AllOnMain{true};
    std::thread Worker([&] {
        EXPECT_FALSE(Halix::IsMainThread());
        for (int I = 0; I < 5; ++I)
            Halix::Queue([&, I] {
                AllOnMain = AllOnMain && Halix::IsMainThread();
                Order.push_back(I);
            });
    });
    Worker.join();
    EXPECT_TRUE(Pump([&] { return Order.size() == 5; }, std::chrono::seconds(5)));
    EXPECT_EQ(Order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(AllOnMain);
}

inline void SynchronizeWaitsAndRethrows(const TPump& Pump)
{
    // Inline on the main thread.
    bool Ran = false;
    Halix::Synchronize([&] { Ran = true; });
    EXPECT_TRUE(Ran);

    std::atomic<int> Result{0};
    std::atomic<bool> Caught{false};
    std::atomic<bool> Done{false};
    std::thread Worker([&] {
        Halix::Synchronize([&] { Result = Halix::IsMainThread() ? 42 : -1; });
        try {
            Halix::Synchronize([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            Caught = true;
        }
        Done = true;
    });
    EXPECT_TRUE(Pump([&] { return Done.load(); }, std::chrono::seconds(5)));
    Worker.join();
    EXPECT_EQ(Result, 42);
    EXPECT_TRUE(Caught);
}

inline void SynchronizeUnlessGivesUpWhenCancelled(const TPump& Pump)
{
    // The main thread is not pumping: the worker's call can only end by cancellation.
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Returned{false};
    std::atomic<bool> Ran{false};
    std::thread Worker([&] {
        const bool Ok = Halix::SynchronizeUnless([&] { Ran = true; }, [&] { return Cancel.load(); });
        EXPECT_FALSE(Ok);
        Returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(Returned);
    Cancel = true;
    Worker.join();
    EXPECT_TRUE(Returned);
    // The abandoned call still runs later without touching freed memory.
    Pump([&] { return Ran.load(); }, std::chrono::seconds(2));
}

inline void TimersTickAndStop(const TPump& Pump)
{
    int Ticks = 0;
    auto Timer = std::make_unique<Halix::TMainThreadTimer>();
    Timer->SetInterval(10);
    Timer->SetOnTimer([&] {
        EXPECT_TRUE(Halix::IsMainThread());
        ++Ticks;
    });
    Timer->SetEnabled(true);
    EXPECT_TRUE(Pump([&] { return Ticks >= 3; }, std::chrono::seconds(5)));
    Timer->SetEnabled(false);
    const int Stopped = Ticks;
    Pump([] { return false; }, std::chrono::milliseconds(60));
    EXPECT_EQ(Ticks, Stopped);

    // A timer may disable itself from its own tick, and a destroyed timer never ticks again.
    int SelfTicks = 0;
    Timer->SetOnTimer([&] {
        ++SelfTicks;
        Timer->SetEnabled(false);
    });
    Timer->SetEnabled(true);
    Pump([&] { return SelfTicks > 0; }, std::chrono::seconds(5));
    Pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(SelfTicks, 1);
    Timer->SetEnabled(true);
    Timer.reset();
    Pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(SelfTicks, 1);
}

} // namespace MainThreadCases

#define QUILLANE_MAIN_THREAD_CASES(Suite, MakePump)                                                          \
    TEST(Suite, QueueRunsInOrderOnMainThread)                                                                \
    {                                                                                                        \
        MainThreadCases::QueueRunsInOrderOnMainThread(MakePump);                                             \
    }                                                                                                        \
    TEST(Suite, SynchronizeWaitsAndRethrows)                                                                 \
    {                                                                                                        \
        MainThreadCases::SynchronizeWaitsAndRethrows(MakePump);                                              \
    }                                                                                                        \
    TEST(Suite, SynchronizeUnlessGivesUpWhenCancelled)                                                       \
    {                                                                                                        \
        MainThreadCases::SynchronizeUnlessGivesUpWhenCancelled(MakePump);                                    \
    }                                                                                                        \
    TEST(Suite, TimersTickAndStop)                                                                           \
    {                                                                                                        \
        MainThreadCases::TimersTickAndStop(MakePump);                                                        \
    }
