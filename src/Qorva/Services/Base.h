#pragma once
// Services: objects that perform one task periodically, on the main thread or on a new worker
// thread per run, and start and stop themselves as the program-wide condition bits change.
//
// Threads: timers are main-thread timers and the run step always starts on the main thread.
// Start, Stop, Reload and the manager's operations may be called from any thread. A threaded
// PerformTask runs on a worker; it polls Terminated() (or Halix::CurrentThreadTerminated(),
// which also wakes Halix::InterruptibleSleep) and reaches the main thread with
// Halix::SynchronizeFromWorker, which stays served while FreeAll waits.
#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/Signal.h"
#include "Halix/Utils/ThreadManager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace Qorva {

inline constexpr int32_t ConditionGameRunning = 0x1;
inline constexpr int32_t ConditionGameNotRunning = 0x2;
inline constexpr int32_t ConditionRootFound = 0x4;
inline constexpr int32_t ConditionAccountKnown = 0x20;
inline constexpr int32_t ConditionUpdateChecked = 0x40;
inline constexpr int32_t ConditionGameLogAvailable = 0x80;
inline constexpr int32_t ConditionGameChecked = 0x200;
inline constexpr int32_t ConditionAdsActive = 0x800;
inline constexpr int32_t ConditionPlainInstallation = 0x1000;
inline constexpr int32_t ConditionReplayPlaying = 0x2000;
inline constexpr int32_t ConditionClientRunning = 0x4000;
inline constexpr int32_t ConditionClientLoggedIn = 0x10000;
inline constexpr int32_t ConditionClientNotRunning = 0x20000;
inline constexpr int32_t ConditionClientChecked = 0x40000;
inline constexpr int32_t ConditionClientFolderFound = 0x100000;
// RequiredConditions of a service that only an explicit StartService starts.
inline constexpr int32_t ConditionNever = -1;

class TService {
  public:
    // Registers the service with the manager, which owns it from now on (FreeService/FreeAll).
    TService();
    virtual ~TService();
    TService(const TService&) = delete;
    TService& operator=(const TService&) = delete;

    virtual void Start();
    virtual void Stop();
    // The periodic task: on a worker thread when Threaded, else on the main thread.
    virtual void PerformTask() = 0;

    // Main thread (or via it): (re)creates the timer and runs the task once at once.
    void StartTimer();
    // Ends the current run and restarts the timer with an immediate run, on a background thread.
    void Reload();
    void ChangeInterval(int32_t NewInterval);
    // True when the service is stopped with no run in progress within Timeout ms.
    bool WaitUntilStopped(int32_t Timeout);
    bool MeetsConditions(int32_t Conditions) const;
    bool IsActive() const { return Started(); }

    bool Threaded() const { return FThreaded.load(); }
    bool Started() const { return FStarted.load(); }
    bool Terminated() const { return FTerminated.load(); }
    bool Reloading() const { return FReloading.load(); }
    int32_t Interval() const { return FInterval.load(); }
    int32_t RequiredConditions() const { return FRequiredConditions.load(); }
    // Not signalled while a run is in progress.
    const Halix::TManualResetEvent& RunningFinishedEvent() const { return FRunningFinishedEvent; }
    // Signalled when the service is stopped and no run is in progress.
    const Halix::TManualResetEvent& TerminatedEvent() const { return FTerminatedEvent; }
    bool TimerActive() const;
    // For log lines: the class name, or "unknown".
    std::string Name() const;

  protected:
    // Set by derived constructors.
    void SetThreaded(bool Value) { FThreaded = Value; }
    void SetInterval(int32_t Value) { FInterval = Value; }
    void SetRequiredConditions(int32_t Value) { FRequiredConditions = Value; }

  private:
    friend class TServiceManager;
    void RunStep();           // main thread
    void RunEnded();          // main thread
    void PerformTaskLogged(); // the run's thread: a failing task is logged, never thrown on
    void RequestRunStop();

    std::atomic<bool> FThreaded{true};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FTerminated{true};
    std::atomic<bool> FReloading{false};
    std::atomic<int32_t> FInterval{1000};
    std::atomic<int32_t> FRequiredConditions{0};
    Halix::TManualResetEvent FRunningFinishedEvent{true};
    Halix::TManualResetEvent FTerminatedEvent{true};

    mutable std::mutex FLock;                        // guards the two below
    std::thread FCurrentThread;                      // the run in progress (threaded services)
    std::stop_source FRunStop;                       // its stop request
    std::unique_ptr<Halix::TMainThreadTimer> FTimer; // main thread only
    std::thread FReloadThread;                       // joined before the next reload and at destruction
};

enum class TConditionListenerSubscriptionType { Active, Inactive, Both };

// One listener's filter: which condition bit, which direction of change, and whether it runs
// on the main thread.
struct TConditionListenerEntry {
    int32_t Condition = 0;
    Halix::TProc Listener;
    TConditionListenerSubscriptionType SubscriptionType = TConditionListenerSubscriptionType::Both;
    bool Synchronized = false;

    static TConditionListenerEntry Create(int32_t Condition, Halix::TProc Listener,
                                          TConditionListenerSubscriptionType SubscriptionType,
                                          bool Synchronized);
    bool Matches(int32_t ACondition, bool IsNowActive) const;
};

// The program-wide service list, condition bits and listeners. Any thread unless noted.
class TServiceManager {
  public:
    static void StartAll();
    static void AddService(TService* Service);
    static void StartService(TService* Service);
    // Stops the service, waits for its run to end (serving the main thread) and frees it; a
    // service that does not stop within 10 s stays alive (and listed) rather than being freed
    // under its running thread.
    static void FreeService(TService* Service);
    // Once: stops every service and frees those that stopped, on a dedicated thread while the
    // calling (main) thread keeps serving SynchronizeFromWorker calls.
    static void FreeAll();

    static void SetCondition(int32_t Condition, bool Active);
    static bool IsActive(int32_t Condition);
    static int32_t Conditions();
    // Listener runs when Condition changes in the subscribed direction, until the connection is
    // disconnected: on the thread of SetCondition, or (Synchronized) on the main thread while
    // SetCondition waits. The condition lock is not held while it runs.
    [[nodiscard]] static Halix::TConnection
    AddConditionListener(int32_t Condition, Halix::TProc Listener,
                         TConditionListenerSubscriptionType SubscriptionType, bool Synchronized);

    static bool Freeing();
    static size_t ServiceCount();
    // The wait of FreeAll and FreeService for each service (10000 ms); tests scale it down.
    static void SetStopTimeout(int32_t Milliseconds);
    // For tests: forgets services, conditions, listeners and both flags (frees nothing).
    static void ResetForTests();
};

} // namespace Qorva
