/*
 * Runs posted procedures and repeating timers on the thread that owns this object, through Qt's
 * queued calls and QTimer. Calls from other threads are forwarded through Post, so FTimers is only
 * touched on the owning thread. Timer ids come from an atomic counter and are handed out at once
 * on any thread. A stopped timer is handed to deleteLater rather than destroyed in place.
 */
#include "Halix/Components/QtMainLoop.h"

#include <QCoreApplication>
#include <QThread>

namespace Halix {

TQtMainLoop::TQtMainLoop() = default;

TQtMainLoop::~TQtMainLoop()
{
    // The registration is cleared only if this loop is the registered one.
    if (MainLoop() == this)
        SetMainLoop(nullptr);
}

void TQtMainLoop::Post(TProc Proc)
{
    QMetaObject::invokeMethod(
        this, [P = std::move(Proc)] { P(); }, Qt::QueuedConnection);
}

bool TQtMainLoop::IsMainThread() const
{
    return QThread::currentThread() == thread();
}

int64_t TQtMainLoop::StartTimer(int32_t IntervalMs, TProc OnTimer)
{
    const int64_t Id = FNextTimerId++;
    if (IsMainThread())
        CreateTimer(Id, IntervalMs, std::move(OnTimer));
    else
        Post([this, Id, IntervalMs, P = std::move(OnTimer)]() mutable {
            CreateTimer(Id, IntervalMs, std::move(P));
        });
    return Id;
}

void TQtMainLoop::CreateTimer(int64_t Id, int32_t IntervalMs, TProc OnTimer)
{
    auto Timer = std::make_unique<QTimer>();
    // An interval of zero or less becomes 1 ms, so StartTimer(0, P) repeats about every
    // millisecond.
    Timer->setInterval(std::max(IntervalMs, 1));
    QObject::connect(Timer.get(), &QTimer::timeout, this, [P = std::move(OnTimer)] { P(); });
    Timer->start();
    FTimers[Id] = std::move(Timer);
}

void TQtMainLoop::StopTimer(int64_t TimerId)
{
    if (!IsMainThread()) {
        Post([this, TimerId] { StopTimer(TimerId); });
        return;
    }
    auto It = FTimers.find(TimerId);
    if (It == FTimers.end())
        return;
    It->second->stop();
    // The timer may be stopping itself from its own timeout: let Qt delete it later.
    It->second.release()->deleteLater();
    FTimers.erase(It);
}

} // namespace Halix
