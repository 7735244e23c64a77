#include "cli/Interrupt.h"

#include "Halix/Utils/HeadlessMainLoop.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

std::atomic<bool> GInterrupted{false};

extern "C" void OnStopSignal(int) { GInterrupted.store(true); }

} // namespace

bool WaitForInterrupt(const std::function<bool()>& Done, int PollMs)
{
    GInterrupted.store(false);
    auto PreviousInt = std::signal(SIGINT, OnStopSignal);
    auto PreviousTerm = std::signal(SIGTERM, OnStopSignal);
    auto* Loop = dynamic_cast<Halix::THeadlessMainLoop*>(Halix::MainLoop());
    const auto Slice = std::chrono::milliseconds(PollMs);
    while (!GInterrupted.load() && !(Done && Done())) {
        // Posted procedures (messages for the user) keep running while the command waits.
        if (Loop)
            Loop->ProcessUntil([] { return GInterrupted.load(); }, Slice);
        else
            std::this_thread::sleep_for(Slice);
    }
    std::signal(SIGINT, PreviousInt);
    std::signal(SIGTERM, PreviousTerm);
    return GInterrupted.load();
}
