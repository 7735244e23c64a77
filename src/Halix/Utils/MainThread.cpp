#include "Halix/Utils/MainThread.h"

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace Halix {

namespace {
std::atomic<IMainLoop*> GMainLoop{nullptr};
}

void SetMainLoop(IMainLoop* Loop)
{
    GMainLoop.store(Loop);
}

IMainLoop* MainLoop()
{
    return GMainLoop.load();
}

void Queue(TProc Proc)
{
    if (auto* Loop = MainLoop())
        Loop->Post(std::move(Proc));
    else
        Proc();
}

bool IsMainThread()
{
    auto* Loop = MainLoop();
    return Loop == nullptr || Loop->IsMainThread();
}

void AssertMainThread()
{
    assert(IsMainThread() && "must run on the main thread");
}

namespace {
struct TSyncCall {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Error;
};
} // namespace

bool SynchronizeUnless(const TProc& Proc, const std::function<bool()>& Cancelled)
{
    auto* Loop = MainLoop();
    if (Loop == nullptr || Loop->IsMainThread()) {
        Proc();
        return true;
    }
    // Shared so that a caller that gave up does not leave the main thread a dangling call.
    auto Call = std::make_shared<TSyncCall>();
    Loop->Post([Call, Proc] {
        std::exception_ptr Error;
        try {
            Proc();
        } catch (...) {
            Error = std::current_exception();
        }
        std::lock_guard Lock(Call->Mutex);
        Call->Error = Error;
        Call->Finished = true;
        Call->Done.notify_all();
    });
    std::unique_lock Lock(Call->Mutex);
    while (!Call->Finished) {
        if (Cancelled) {
            if (Cancelled())
                return false;
            Call->Done.wait_for(Lock, std::chrono::milliseconds(5));
        } else {
            Call->Done.wait(Lock);
        }
    }
    if (Call->Error)
        std::rethrow_exception(Call->Error);
    return true;
}

void Synchronize(const TProc& Proc)
{
    SynchronizeUnless(Proc, nullptr);
}

TMainThreadTimer::~TMainThreadTimer()
{
    SetEnabled(false);
}

void TMainThreadTimer::SetInterval(int32_t IntervalMs)
{
    FInterval = IntervalMs;
    if (Enabled())
        Restart();
}

void TMainThreadTimer::SetEnabled(bool Value)
{
    if (Value == Enabled())
        return;
    if (Value) {
        Restart();
    } else {
        if (auto* Loop = MainLoop())
            Loop->StopTimer(FTimerId);
        FTimerId = 0;
    }
}

void TMainThreadTimer::SetOnTimer(TProc Proc)
{
    *FOnTimer = std::move(Proc);
}

void TMainThreadTimer::Restart()
{
    auto* Loop = MainLoop();
    if (Loop == nullptr)
        return;
    if (FTimerId != 0)
        Loop->StopTimer(FTimerId);
    // The timer holds the procedure by shared pointer: a tick already dequeued when the
    // timer is destroyed still finds a valid (possibly empty) function.
    std::weak_ptr<TProc> Weak = FOnTimer;
    FTimerId = Loop->StartTimer(FInterval, [Weak] {
        if (auto Proc = Weak.lock(); Proc && *Proc)
            (*Proc)();
    });
}

} // namespace Halix
