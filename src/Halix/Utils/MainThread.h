#pragma once
// The one place that talks to the main (UI) thread. The desktop program installs a loop backed
// by Qt's event loop; the command line and the tests install THeadlessMainLoop. Services, timers
// and synchronized calls therefore behave the same with and without a window.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace Halix {

using TProc = std::function<void()>;

// What a main-thread implementation provides. All members may be called from any thread.
class IMainLoop {
  public:
    virtual ~IMainLoop() = default;
    // Runs Proc on the main thread, later, in posting order.
    virtual void Post(TProc Proc) = 0;
    virtual bool IsMainThread() const = 0;
    // A repeating timer whose OnTimer runs on the main thread every IntervalMs; returns its id.
    virtual int64_t StartTimer(int32_t IntervalMs, TProc OnTimer) = 0;
    // After StopTimer returns on the main thread the timer's procedure never runs again.
    virtual void StopTimer(int64_t TimerId) = 0;
};

// Installs the program's main loop (nullptr removes it). The thread that calls this is not
// implied to be the main thread; the loop knows its own thread.
void SetMainLoop(IMainLoop* Loop);
IMainLoop* MainLoop();

// Posts Proc to the main thread. Without an installed loop Proc runs at once on the caller.
void Queue(TProc Proc);
// Runs Proc on the main thread and waits for it; inline when called on the main thread.
// An exception thrown by Proc is rethrown in the caller.
void Synchronize(const TProc& Proc);
// As Synchronize, but gives up waiting (returning false) once Cancelled() turns true, checked
// every few milliseconds; for workers that must stay stoppable while the main thread is busy.
bool SynchronizeUnless(const TProc& Proc, const std::function<bool()>& Cancelled);
bool IsMainThread();
// Aborts in debug builds when not called on the main thread.
void AssertMainThread();

// A main-thread timer in the manner of a UI toolkit's timer component: set Interval and
// OnTimer, then Enabled. Create, use and destroy it on the main thread.
class TMainThreadTimer {
  public:
    TMainThreadTimer() = default;
    ~TMainThreadTimer();
    TMainThreadTimer(const TMainThreadTimer&) = delete;
    TMainThreadTimer& operator=(const TMainThreadTimer&) = delete;

    void SetInterval(int32_t IntervalMs);
    int32_t Interval() const { return FInterval; }
    void SetEnabled(bool Value);
    bool Enabled() const { return FTimerId != 0; }
    void SetOnTimer(TProc Proc);

  private:
    void Restart();
    int32_t FInterval = 1000;
    int64_t FTimerId = 0;
    std::shared_ptr<TProc> FOnTimer = std::make_shared<TProc>();
};

} // namespace Halix
