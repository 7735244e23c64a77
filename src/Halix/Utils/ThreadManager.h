#pragma once
// Worker threads the program can stop: managed threads (registered, asked to stop at exit and
// freed by the manager), method threads, a manual-reset event, an interruptible sleep, and the
// main-thread calls that stay served while the main thread waits for workers.
//
// Why the last: at exit the main thread waits for workers (TServiceManager::FreeAll,
// TThreadManager::TerminateThreads) while a worker may be waiting for the main thread. Calls
// made with SynchronizeFromWorker/QueueFromWorker go to the main loop *and* to a side queue
// that WaitServingMainThread serves, whichever comes first runs the call (once). So a worker
// that ends with a synchronized notification can always finish. A plain Halix::Synchronize
// from a worker is not served during such a wait: worker code uses the calls below.
#include "Halix/Utils/MainThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

namespace Halix {

class TLogFile;

// A manual-reset event. Any thread.
class TManualResetEvent {
  public:
    explicit TManualResetEvent(bool Signalled) : FSignalled(Signalled) {}
    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    // True when signalled within TimeoutMs (negative: no limit).
    bool WaitFor(int32_t TimeoutMs) const;

  private:
    mutable std::mutex FLock;
    mutable std::condition_variable FWake;
    bool FSignalled;
};

// Set by the start-up code once the program is terminating; downloads and service loops give up.
void SetApplicationTerminating(bool Value);
bool ApplicationTerminating();

// The stop token of the managed thread, method thread or service run on the calling thread;
// a token that never stops elsewhere.
std::stop_token CurrentStopToken();
// True when the calling thread has been asked to stop.
bool CurrentThreadTerminated();
// Makes Token the calling thread's current stop token for the scope (service runs use it).
class TScopedStopToken {
  public:
    explicit TScopedStopToken(std::stop_token Token);
    ~TScopedStopToken();
    TScopedStopToken(const TScopedStopToken&) = delete;
    TScopedStopToken& operator=(const TScopedStopToken&) = delete;

  private:
    std::stop_token FPrevious;
};
// Sleeps Milliseconds; returns false as soon as the calling thread is asked to stop (at once,
// not at the next second), true when the whole time passed.
bool InterruptibleSleep(int32_t Milliseconds);

// As Synchronize/Queue, but also served while the main thread waits in WaitServingMainThread.
// Inline on the main thread and when no main loop is installed. Exceptions of Proc are
// rethrown in the caller of SynchronizeFromWorker.
void SynchronizeFromWorker(const TProc& Proc);
void QueueFromWorker(TProc Proc);
// Waits until Done() holds or TimeoutMs passes (negative: no limit); on the main thread, runs
// the calls of SynchronizeFromWorker/QueueFromWorker meanwhile. Returns Done()'s last value.
bool WaitServingMainThread(const std::function<bool()>& Done, int32_t TimeoutMs);

// A registered worker thread. Create it with new; the manager frees it on the main thread after
// it ended (after its TerminateEvent ran), so the creator never deletes a started thread.
// A thread that is never started may be deleted by its creator.
class TManagedThread {
  public:
    // Registers the thread. Unless Suspended, it starts at once (derived classes pass true and
    // call Start at the end of their constructor).
    TManagedThread(bool Suspended, TProc AProc, TProc TerminateEvent);
    // Suspended: nothing runs until the caller calls Start (or deletes it unstarted). Ignoring
    // the result does not compile (-Werror=unused-result), so a thread cannot be forgotten.
    [[nodiscard]] static TManagedThread* Create(TProc AProc, TProc TerminateEvent);
    // Created and started. The pointer stays valid only until the end notification has run on
    // the main thread; TThreadManager::TerminateThread accepts it even after that.
    static TManagedThread* Spawn(TProc AProc, TProc TerminateEvent);
    virtual ~TManagedThread();
    TManagedThread(const TManagedThread&) = delete;
    TManagedThread& operator=(const TManagedThread&) = delete;

    void Start();
    // Asks the thread to stop; the procedure notices through Terminated() or its stop token.
    void Terminate();
    bool Terminated() const { return FStop.stop_requested(); }
    std::stop_token StopToken() const { return FStop.get_token(); }
    bool Started() const { return FStarted.load(); }
    // Execute has returned (the end notification may not have run yet).
    bool Finished() const { return FFinished.load(); }
    uint64_t ThreadId() const { return FId; }

  protected:
    // Runs on the thread; the default calls the procedure.
    virtual void Execute();

  private:
    friend class TThreadManager;
    void Run();

    uint64_t FId;
    TProc FProc;
    TProc FTerminateEvent;
    std::stop_source FStop;
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};

// The registry of live managed threads. Any thread unless noted.
class TThreadManager {
  public:
    static void AddThread(TManagedThread* Thread);
    static void RemoveThread(TManagedThread* Thread);
    // Asks a registered thread to stop; ignores nullptr and threads that are gone.
    static void TerminateThread(TManagedThread* Thread);
    static bool IsRegistered(const TManagedThread* Thread);
    static size_t Count();
    // Main thread, once per run: asks each thread in turn to stop and waits for it, serving the
    // main thread meanwhile. Logs to Logfile when one is given.
    static void TerminateThreads(TLogFile* Logfile);
    // For tests: allows TerminateThreads again.
    static void ResetForTests();

  private:
    friend class TManagedThread;
    static void ThreadEnded(TManagedThread* Thread);
};

// A thread that runs ThreadMethod and then calls TerminateMethod on the main thread. Created
// running. With FreeOnTerminate the object deletes itself after TerminateMethod; otherwise its
// owner deletes it (which asks it to stop and waits).
class TMethodThread {
  public:
    TMethodThread(TProc ThreadMethod, TProc TerminateMethod, bool FreeOnTerminate);
    ~TMethodThread();
    TMethodThread(const TMethodThread&) = delete;
    TMethodThread& operator=(const TMethodThread&) = delete;

    void Terminate() { FStop.request_stop(); }
    bool Terminated() const { return FStop.stop_requested(); }
    bool Finished() const { return FFinished.load(); }

  private:
    TProc FThreadMethod;
    TProc FTerminateMethod;
    bool FFreeOnTerminate;
    std::stop_source FStop;
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FDone{false}; // nothing of the thread touches the object any more
    std::thread FThread;
};

} // namespace Halix
