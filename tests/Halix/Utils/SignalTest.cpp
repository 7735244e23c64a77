#include "Halix/Utils/Signal.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using Halix::TConnection;
using Halix::TScopedConnection;
using Halix::TSignal;

TEST(SignalTest, SlotsRunInConnectionOrderUntilDisconnected)
{
    TSignal<int> Signal;
    std::vector<std::string> Calls;
    TConnection A = Signal.Connect([&](int V) { Calls.push_back("a" + std::to_string(V)); });
    TConnection B = Signal.Connect([&](int V) { Calls.push_back("b" + std::to_string(V)); });
    Signal.Emit(1);
    A.Disconnect();
    Signal(2);
    EXPECT_EQ(Calls, (std::vector<std::string>{"a1", "b1", "b2"}));
    EXPECT_FALSE(A.Connected());
    EXPECT_TRUE(B.Connected());
}

TEST(SignalTest, SlotDisconnectedDuringDeliveryIsNotCalledByThatDelivery)
{
    TSignal<> Signal;
    int Second = 0;
    TConnection Later;
    TConnection First = Signal.Connect([&] {
        First.Disconnect(); // itself
        Later.Disconnect(); // a slot not yet reached
    });
    Later = Signal.Connect([&] { ++Second; });
    Signal.Emit();
    Signal.Emit();
    EXPECT_EQ(Second, 0);
    EXPECT_TRUE(Signal.Empty());
}

TEST(SignalTest, SlotMayEmitAgainAndDisconnectAtTheInnermostLevel)
{
    TSignal<int> Signal;
    std::vector<int> Seen;
    TConnection Connection;
    Connection = Signal.Connect([&](int V) {
        Seen.push_back(V);
        if (V > 0)
            Signal.Emit(V - 1);
        else
            Connection.Disconnect();
    });
    Signal.Emit(3);
    Signal.Emit(3);
    EXPECT_EQ(Seen, (std::vector<int>{3, 2, 1, 0}));
}

TEST(SignalTest, HandlesOutliveTheirSignalAndScopedOnesDisconnect)
{
    TConnection Loose;
    {
        TSignal<> Signal;
        int Calls = 0;
        Loose = Signal.Connect([&] { ++Calls; });
        {
            TScopedConnection Scoped = Signal.Connect([&] { Calls += 10; });
            Signal.Emit();
        }
        Signal.Emit();
        EXPECT_EQ(Calls, 12);
    }
    EXPECT_FALSE(Loose.Connected());
    Loose.Disconnect(); // the signal is gone: nothing to do, nothing to crash
}

// Run under ThreadSanitizer by CI: emitting on one thread while others connect and disconnect.
TEST(SignalTest, EmitRacesWithConnectAndDisconnect)
{
    TSignal<int> Signal;
    std::atomic<int64_t> Sum{0};
    std::atomic<bool> Stop{false};
    std::thread Emitter([&] {
        while (!Stop)
            Signal.Emit(1);
    });
    std::vector<std::thread> Changers;
    for (int T = 0; T < 3; ++T)
        Changers.emplace_back([&] {
            for (int I = 0; I < 2000; ++I) {
                TScopedConnection C = Signal.Connect([&](int V) { Sum += V; });
            }
        });
    for (auto& Thread : Changers)
        Thread.join();
    Stop = true;
    Emitter.join();
    EXPECT_TRUE(Signal.Empty());
}
