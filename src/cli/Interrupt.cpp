#include "cli/Interrupt.h"

#include "Halix/Utils/HeadlessMainLoop.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

std::atomic<bool> GInterrupted{false};

extern "C" void OnStopSignal(int)
{
    GInterrupted.store(true);
}

} // namespace

TInterruptWatch::TInterruptWatch()
{
    GInterrupted.store(false);
    FPreviousInt = std::signal(SIGINT, OnStopSignal);
    FPreviousTerm = std::signal(SIGTERM, OnStopSignal);
}

TInterruptWatch::~TInterruptWatch()
{
    std::signal(SIGINT, FPreviousInt);
    std::signal(SIGTERM, FPreviousTerm);
}

bool TInterruptWatch::Raised() const
{
    return GInterrupted.load();
}

bool WaitForInterrupt(const std::function<bool()>& Done, int PollMs)
{
    const TInterruptWatch Watch;
    auto* Loop = dynamic_cast<Halix::THeadlessMainLoop*>(Halix::MainLoop());
    const auto Slice = std::chrono::milliseconds(PollMs);
    while (!Watch.Raised() && !(Done && Done())) {
        // Posted procedures (messages for the user) keep running while the command waits.
        if (Loop)
            Loop->ProcessUntil([&] { return Watch.Raised(); }, Slice);
        else
            std::this_thread::sleep_for(Slice);
    }
    return Watch.Raised();
}
