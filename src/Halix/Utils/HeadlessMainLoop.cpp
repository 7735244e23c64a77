/*
 * Implements the headless loop. Post and StartTimer add work under FMutex and wake the waiting
 * thread; ServeOne, used by Run, ProcessUntil and ProcessPending, takes one posted procedure or
 * else the earliest due timer and runs it with the lock released. Posted procedures always go
 * before timers. TScopedHeadlessMainLoop installs its own loop as the global main loop and puts
 * the previous one back on destruction.
 */
#include "Halix/Utils/HeadlessMainLoop.h"

#include <algorithm>

namespace Halix {

THeadlessMainLoop::THeadlessMainLoop() : FMainThread(std::this_thread::get_id()) {}

THeadlessMainLoop::~THeadlessMainLoop()
{
    // Uninstalls only itself, so destroying a loop that was already replaced leaves the newer one
    // installed.
    if (MainLoop() == this)
        SetMainLoop(nullptr);
}

void THeadlessMainLoop::Post(TProc Proc)
{
    {
        std::lock_guard Lock(FMutex);
        FQueue.push_back(std::move(Proc));
    }
    FWake.notify_all();
}

bool THeadlessMainLoop::IsMainThread() const
{
    return std::this_thread::get_id() == FMainThread;
}

int64_t THeadlessMainLoop::StartTimer(int32_t IntervalMs, TProc OnTimer)
{
    std::lock_guard Lock(FMutex);
    const int64_t Id = FNextTimerId++;
    // A zero or negative interval becomes 1 ms, so a timer is never due again at the very moment
    // it ran.
    const auto Interval = std::max<int32_t>(IntervalMs, 1);
    FTimers.emplace(Id, TTimer{Interval, TClock::now() + std::chrono::milliseconds(Interval),
                               std::make_shared<TProc>(std::move(OnTimer))});
    FWake.notify_all();
    return Id;
}

void THeadlessMainLoop::StopTimer(int64_t TimerId)
{
    std::lock_guard Lock(FMutex);
    FTimers.erase(TimerId);
}

bool THeadlessMainLoop::ServeOne(TClock::time_point Deadline)
{
    std::unique_lock Lock(FMutex);
    for (;;) {
        if (!FQueue.empty()) {
            TProc Proc = std::move(FQueue.front());
            FQueue.pop_front();
            Lock.unlock();
            // Runs without the lock, so the procedure may itself post, start or stop timers.
            Proc();
            return true;
        }
        auto Next = FTimers.end();
        // Scans every timer for the earliest due time; ties go to the lowest id.
        for (auto It = FTimers.begin(); It != FTimers.end(); ++It)
            if (Next == FTimers.end() || It->second.Due < Next->second.Due)
                Next = It;
        const auto Now = TClock::now();
        if (Next != FTimers.end() && Next->second.Due <= Now) {
            auto Proc = Next->second.OnTimer;
            // Like a UI timer: a late tick is not repeated to catch up.
            Next->second.Due = Now + std::chrono::milliseconds(Next->second.Interval);
            Lock.unlock();
            (*Proc)();
            return true;
        }
        // Quit and the deadline are checked only when nothing is due, so due work is served first.
        if (FQuit.load() || Now >= Deadline)
            return false;
        auto WakeAt = Deadline;
        if (Next != FTimers.end() && Next->second.Due < WakeAt)
            WakeAt = Next->second.Due;
        // Sleeps until the deadline or the next timer, whichever is earlier; Post, StartTimer and
        // Quit wake it early, and everything is checked again on waking.
        FWake.wait_until(Lock, WakeAt);
    }
}

void THeadlessMainLoop::Run()
{
    // Clears an earlier Quit so the loop can run again.
    FQuit = false;
    while (!FQuit.load())
        ServeOne(TClock::now() + std::chrono::hours(1));
}

void THeadlessMainLoop::Quit()
{
    FQuit = true;
    // Notifying under the lock means a ServeOne between its FQuit check and its wait cannot miss
    // the wake-up.
    std::lock_guard Lock(FMutex);
    FWake.notify_all();
}

bool THeadlessMainLoop::ProcessUntil(const std::function<bool()>& Until, std::chrono::milliseconds MaxWait)
{
    const auto Deadline = TClock::now() + MaxWait;
    if (Until && Until())
        return true;
    while (TClock::now() < Deadline) {
        // Until may turn true on another thread without anything being posted: look again
        // every few milliseconds.
        ServeOne(std::min(Deadline, TClock::now() + std::chrono::milliseconds(5)));
        if (Until && Until())
            return true;
    }
    return Until ? Until() : false;
}

void THeadlessMainLoop::ProcessPending()
{
    // A deadline of now never waits, and ServeOne returns false once nothing is due.
    while (ServeOne(TClock::now())) {
    }
}

// FLoop is built first (member order), so the creating thread becomes its main thread; the loop
// installed until now is saved before FLoop replaces it.
TScopedHeadlessMainLoop::TScopedHeadlessMainLoop() : FPrevious(MainLoop())
{
    SetMainLoop(&FLoop);
}

TScopedHeadlessMainLoop::~TScopedHeadlessMainLoop()
{
    SetMainLoop(FPrevious);
}

} // namespace Halix
