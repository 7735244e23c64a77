#include "Halix/Utils/ThreadManager.h"

#include "Halix/Classes/LogFile.h"

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <string>

namespace Halix {

// ---- events, flags, stop tokens -------------------------------------------------------------

void TManualResetEvent::SetEvent()
{
    // Notified under the lock: a waiter may free the event as soon as it sees the signal.
    std::lock_guard Lock(FLock);
    FSignalled = true;
    FWake.notify_all();
}

void TManualResetEvent::ResetEvent()
{
    std::lock_guard Lock(FLock);
    FSignalled = false;
}

bool TManualResetEvent::IsSet() const
{
    std::lock_guard Lock(FLock);
    return FSignalled;
}

bool TManualResetEvent::WaitFor(int32_t TimeoutMs) const
{
    std::unique_lock Lock(FLock);
    if (TimeoutMs < 0) {
        FWake.wait(Lock, [this] { return FSignalled; });
        return true;
    }
    return FWake.wait_for(Lock, std::chrono::milliseconds(TimeoutMs), [this] { return FSignalled; });
}

namespace {
std::atomic<bool> GApplicationTerminating{false};
thread_local std::stop_token GCurrentStopToken;
} // namespace

void SetApplicationTerminating(bool Value)
{
    GApplicationTerminating = Value;
}
bool ApplicationTerminating()
{
    return GApplicationTerminating.load();
}

std::stop_token CurrentStopToken()
{
    return GCurrentStopToken;
}
bool CurrentThreadTerminated()
{
    return GCurrentStopToken.stop_requested();
}

TScopedStopToken::TScopedStopToken(std::stop_token Token) : FPrevious(GCurrentStopToken)
{
    GCurrentStopToken = std::move(Token);
}

TScopedStopToken::~TScopedStopToken()
{
    GCurrentStopToken = std::move(FPrevious);
}

bool InterruptibleSleep(int32_t Milliseconds)
{
    std::mutex Mutex;
    std::condition_variable_any Wake;
    std::unique_lock Lock(Mutex);
    const auto Token = GCurrentStopToken;
    // wait_for with a stop token wakes at once on a stop request.
    Wake.wait_for(Lock, Token, std::chrono::milliseconds(std::max<int32_t>(Milliseconds, 0)),
                  [] { return false; });
    return !Token.stop_requested();
}

// ---- main-thread calls served during waits --------------------------------------------------

namespace {
struct TMainCall {
    TProc Proc;
    std::atomic<bool> Claimed{false};
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Error;

    // Runs the call unless the other path already did.
    void RunOnce()
    {
        if (Claimed.exchange(true))
            return;
        std::exception_ptr E;
        try {
            Proc();
        } catch (...) {
            E = std::current_exception();
        }
        {
            std::lock_guard L(Lock);
            Error = E;
            Finished = true;
        }
        Done.notify_all();
    }
};

std::mutex GSideLock;
std::condition_variable GSideWake;
std::deque<std::shared_ptr<TMainCall>> GSideQueue;

void PostBothWays(const std::shared_ptr<TMainCall>& Call)
{
    MainLoop()->Post([Call] { Call->RunOnce(); });
    {
        std::lock_guard Lock(GSideLock);
        // Calls the loop already ran are dead weight; drop them as new ones arrive.
        while (!GSideQueue.empty() && GSideQueue.front()->Claimed.load())
            GSideQueue.pop_front();
        GSideQueue.push_back(Call);
    }
    GSideWake.notify_all();
}

bool RunsInline()
{
    return MainLoop() == nullptr || IsMainThread();
}
} // namespace

void SynchronizeFromWorker(const TProc& Proc)
{
    if (RunsInline()) {
        Proc();
        return;
    }
    auto Call = std::make_shared<TMainCall>();
    Call->Proc = Proc;
    PostBothWays(Call);
    std::unique_lock Lock(Call->Lock);
    Call->Done.wait(Lock, [&] { return Call->Finished; });
    if (Call->Error)
        std::rethrow_exception(Call->Error);
}

void QueueFromWorker(TProc Proc)
{
    if (MainLoop() == nullptr) {
        Proc();
        return;
    }
    auto Call = std::make_shared<TMainCall>();
    Call->Proc = [P = std::move(Proc)] {
        try {
            P();
        } catch (const std::exception& E) {
            // A queued call has nobody to report to but the log; the loop must keep running.
            Log(std::string("Queued call failed (") + E.what() + ")");
        } catch (...) {
            Log("Queued call failed (unknown exception)");
        }
    };
    PostBothWays(Call);
}

bool WaitServingMainThread(const std::function<bool()>& Done, int32_t TimeoutMs)
{
    using TClock = std::chrono::steady_clock;
    const bool Unlimited = TimeoutMs < 0;
    const auto Deadline = TClock::now() + std::chrono::milliseconds(Unlimited ? 0 : TimeoutMs);
    const bool Serve = MainLoop() != nullptr && IsMainThread();
    for (;;) {
        if (Done())
            return true;
        if (!Unlimited && TClock::now() >= Deadline)
            return Done();
        if (!Serve) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::shared_ptr<TMainCall> Call;
        {
            std::unique_lock Lock(GSideLock);
            // Done() is the caller's and signals nothing here: poll it every few milliseconds.
            GSideWake.wait_for(Lock, std::chrono::milliseconds(2), [] { return !GSideQueue.empty(); });
            if (!GSideQueue.empty()) {
                Call = GSideQueue.front();
                GSideQueue.pop_front();
            }
        }
        if (Call)
            Call->RunOnce();
    }
}

// ---- managed threads ------------------------------------------------------------------------

namespace {
std::mutex GRegistryLock;
std::map<uint64_t, TManagedThread*> GRegistry; // by id: ids grow, so the first is the oldest
std::atomic<uint64_t> GNextThreadId{1};
std::atomic<bool> GThreadsTerminated{false};
// Held while Start stores the new thread in FThread. A thread whose work is done at once would
// otherwise post its end notification, and the main thread delete the object, before that
// store is complete; Run takes it once before posting.
std::mutex GStartLock;

// A thread object may be destroyed on its own thread when no main loop serves the end
// notification; joining itself would throw.
void JoinOrDetach(std::thread& Thread)
{
    if (!Thread.joinable())
        return;
    if (Thread.get_id() == std::this_thread::get_id())
        Thread.detach();
    else
        Thread.join();
}
} // namespace

TManagedThread::TManagedThread(bool Suspended, TProc AProc, TProc TerminateEvent)
    : FId(GNextThreadId++), FProc(std::move(AProc)), FTerminateEvent(std::move(TerminateEvent))
{
    TThreadManager::AddThread(this);
    if (!Suspended)
        Start();
}

TManagedThread* TManagedThread::Create(TProc AProc, TProc TerminateEvent)
{
    return new TManagedThread(true, std::move(AProc), std::move(TerminateEvent));
}

TManagedThread* TManagedThread::Spawn(TProc AProc, TProc TerminateEvent)
{
    return new TManagedThread(false, std::move(AProc), std::move(TerminateEvent));
}

TManagedThread::~TManagedThread()
{
    TThreadManager::RemoveThread(this);
    FStop.request_stop();
    JoinOrDetach(FThread);
}

void TManagedThread::Start()
{
    if (FStarted.exchange(true))
        return;
    std::lock_guard Lock(GStartLock);
    FThread = std::thread([this] { Run(); });
}

void TManagedThread::Terminate()
{
    FStop.request_stop();
}

void TManagedThread::Execute()
{
    if (FProc)
        FProc();
}

void TManagedThread::Run()
{
    {
        TScopedStopToken Token(FStop.get_token());
        try {
            Execute();
        } catch (const std::exception& E) {
            Log(std::string("Managed thread failed (") + E.what() + ")");
        } catch (...) {
            Log("Managed thread failed (unknown exception)");
        }
    }
    FFinished = true;
    {
        std::lock_guard Lock(GStartLock); // Start has stored FThread
    }
    QueueFromWorker([this] { TThreadManager::ThreadEnded(this); });
}

void TThreadManager::AddThread(TManagedThread* Thread)
{
    if (Thread == nullptr)
        return;
    std::lock_guard Lock(GRegistryLock);
    GRegistry[Thread->FId] = Thread;
}

void TThreadManager::RemoveThread(TManagedThread* Thread)
{
    if (Thread == nullptr)
        return;
    std::lock_guard Lock(GRegistryLock);
    auto It = GRegistry.find(Thread->FId);
    if (It != GRegistry.end() && It->second == Thread)
        GRegistry.erase(It);
}

bool TThreadManager::IsRegistered(const TManagedThread* Thread)
{
    std::lock_guard Lock(GRegistryLock);
    for (const auto& [Id, T] : GRegistry)
        if (T == Thread)
            return true;
    return false;
}

void TThreadManager::TerminateThread(TManagedThread* Thread)
{
    if (Thread == nullptr)
        return;
    // Under the lock: a thread that ended is unregistered before it is freed, so a pointer
    // found here is still alive.
    std::lock_guard Lock(GRegistryLock);
    for (const auto& [Id, T] : GRegistry)
        if (T == Thread) {
            T->Terminate();
            return;
        }
}

size_t TThreadManager::Count()
{
    std::lock_guard Lock(GRegistryLock);
    return GRegistry.size();
}

void TThreadManager::ThreadEnded(TManagedThread* Thread)
{
    RemoveThread(Thread);
    if (Thread->FTerminateEvent) {
        try {
            Thread->FTerminateEvent();
        } catch (const std::exception& E) {
            // The notification's failure must not keep the thread object alive forever.
            Log(std::string("Thread end notification failed (") + E.what() + ")");
        } catch (...) {
            Log("Thread end notification failed (unknown exception)");
        }
    }
    // The terminate event has returned, so nothing of this turn still uses the object.
    delete Thread;
}

void TThreadManager::TerminateThreads(TLogFile* Logfile)
{
    if (GThreadsTerminated.exchange(true))
        return;
    if (Logfile)
        Logfile->Log("Terminating managed threads (" + std::to_string(Count()) + ")");
    for (;;) {
        TManagedThread* First = nullptr;
        {
            std::lock_guard Lock(GRegistryLock);
            if (GRegistry.empty())
                break;
            First = GRegistry.begin()->second;
            First->Terminate();
        }
        if (!First->Started()) {
            // Never started: no end notification will come.
            delete First;
            continue;
        }
        // The end notification unregisters it; it is served here when we are the main thread.
        WaitServingMainThread([First] { return !IsRegistered(First); }, -1);
    }
    if (Logfile)
        Logfile->Log("Finished terminating managed threads");
}

void TThreadManager::ResetForTests()
{
    GThreadsTerminated = false;
}

// ---- method threads -------------------------------------------------------------------------

TMethodThread::TMethodThread(TProc ThreadMethod, TProc TerminateMethod, bool FreeOnTerminate)
    : FThreadMethod(std::move(ThreadMethod)), FTerminateMethod(std::move(TerminateMethod)),
      FFreeOnTerminate(FreeOnTerminate)
{
    FThread = std::thread([this] {
        {
            TScopedStopToken Token(FStop.get_token());
            try {
                if (FThreadMethod)
                    FThreadMethod();
            } catch (const std::exception& E) {
                Log(std::string("Thread failed (") + E.what() + ")");
            } catch (...) {
                Log("Thread failed (unknown exception)");
            }
        }
        FFinished = true;
        if (!FFreeOnTerminate) {
            // The owner frees the object and its destructor waits for FDone, serving this
            // call meanwhile; a thread the owner asked to stop does not notify.
            SynchronizeFromWorker([this] {
                if (FTerminateMethod && !Terminated())
                    FTerminateMethod();
            });
            FDone = true;
            return;
        }
        FDone = true;
        QueueFromWorker([this] {
            if (FTerminateMethod)
                FTerminateMethod();
            delete this;
        });
    });
}

TMethodThread::~TMethodThread()
{
    FStop.request_stop();
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) {
        // The thread may be waiting for its notification on the main thread.
        WaitServingMainThread([this] { return FDone.load(); }, -1);
    }
    JoinOrDetach(FThread);
}

} // namespace Halix
