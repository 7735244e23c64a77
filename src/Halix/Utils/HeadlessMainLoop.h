#pragma once
// The main loop of the command line and the tests: a queue of procedures and a set of timers,
// served by whichever thread created the loop (the main thread).
#include "Halix/Utils/MainThread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace Halix {

class THeadlessMainLoop final : public IMainLoop {
  public:
    // The creating thread becomes the main thread. Install it with SetMainLoop (or use
    // TScopedHeadlessMainLoop).
    THeadlessMainLoop();
    ~THeadlessMainLoop() override;

    void Post(TProc Proc) override;
    bool IsMainThread() const override;
    int64_t StartTimer(int32_t IntervalMs, TProc OnTimer) override;
    void StopTimer(int64_t TimerId) override;

    // Main thread only. Serves posted procedures and due timers until Quit is called.
    void Run();
    // Any thread: makes Run return after the procedure it is running.
    void Quit();
    // Main thread only. Serves posted procedures and due timers for at most MaxWait, returning
    // early once Until (checked after every served item) holds. Returns Until's last value.
    bool ProcessUntil(const std::function<bool()>& Until, std::chrono::milliseconds MaxWait);
    // Main thread only. Serves what is due now without waiting.
    void ProcessPending();

  private:
    using TClock = std::chrono::steady_clock;
    struct TTimer {
        int32_t Interval;
        TClock::time_point Due;
        std::shared_ptr<TProc> OnTimer;
    };
    // Serves one item when one is due before Deadline; false when the deadline passed.
    bool ServeOne(TClock::time_point Deadline);

    std::thread::id FMainThread;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TProc> FQueue;
    std::map<int64_t, TTimer> FTimers;
    int64_t FNextTimerId = 1;
    std::atomic<bool> FQuit{false};
};

// Creates a headless loop on the current thread and installs it for the scope's lifetime.
class TScopedHeadlessMainLoop {
  public:
    TScopedHeadlessMainLoop();
    ~TScopedHeadlessMainLoop();
    THeadlessMainLoop& Loop() { return FLoop; }

  private:
    THeadlessMainLoop FLoop;
    IMainLoop* FPrevious;
};

} // namespace Halix
