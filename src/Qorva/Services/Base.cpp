/*
 * Runs the service machinery. Each service adds itself to a global list when constructed. Its
 * main-thread timer calls RunStep, which runs PerformTask inline or on a fresh thread, and the two
 * events track whether a run is in progress and whether the service has fully stopped. The manager
 * keeps the condition bits: SetCondition signals listeners, then starts or stops the services
 * whose required bits involve the changed bit. FreeService and FreeAll stop services, wait for
 * them and delete them. They first wait for GInFlight to reach zero, so no SetCondition walking a
 * copied list can reach a freed service.
 */
#include "Qorva/Services/Base.h"

#include "Halix/Classes/LogFile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <system_error>
#include <typeinfo>
#include <vector>

namespace Qorva {

namespace {

// Lock order: GServicesLock and GConditionLock are never held together, and neither is held
// while a listener, a service's Start/Stop or a main-thread call runs.
std::mutex GServicesLock;
// Raw pointers; a service is deleted only by FreeService or FreeAll.
std::vector<TService*> GServices; // creation order

std::mutex GConditionLock;
// The current condition bitmask, read and written only under GConditionLock.
int32_t GConditions = 0;
// (condition, now active); each listener's slot filters what it hears.
Halix::TSignal<int32_t, bool> GConditionChanged;

// Until StartAll runs, SetCondition only updates the bits and signals listeners; services are
// neither started nor stopped.
std::atomic<bool> GAllStarted{false};
// Set once by FreeAll and never cleared outside ResetForTests. While set, Start, RunStep,
// StartService, FreeService and SetCondition do nothing.
std::atomic<bool> GFreeing{false};
// In milliseconds; used by FreeService and FreeAll for each service's wait.
std::atomic<int32_t> GStopTimeout{10000};
// SetCondition calls walking a copy of the service list; nothing is freed while one does.
std::atomic<int32_t> GInFlight{0};

// Callers walk the copy without the lock, so Start and Stop never run while GServicesLock is held.
std::vector<TService*> ServicesCopy()
{
    std::lock_guard Lock(GServicesLock);
    return GServices;
}

void RemoveFromList(TService* Service)
{
    std::lock_guard Lock(GServicesLock);
    GServices.erase(std::remove(GServices.begin(), GServices.end(), Service), GServices.end());
}

void WaitForNoSetCondition()
{
    Halix::WaitServingMainThread([] { return GInFlight.load() == 0; }, -1);
}

void LogTaskFailure(const std::string& Name, const char* What)
{
    Halix::Log("Failed running service " + Name + " (" + What + ")");
}

} // namespace

// ---- TService -------------------------------------------------------------------------------

TService::TService()
{
    TServiceManager::AddService(this);
}

// The steps run in this order. Unlisting first stops condition changes from starting the service
// again. Thread handles and the timer are moved out under FLock but joined or freed outside it,
// because the reload thread itself takes FLock through RequestRunStop.
TService::~TService()
{
    RemoveFromList(this);
    FTerminated = true;
    RequestRunStop();
    // Normally nothing is left here: the manager frees a service only once it has stopped.
    Halix::WaitServingMainThread([this] { return !FReloading.load(); }, -1);
    std::thread Reload;
    std::thread Current;
    std::unique_ptr<Halix::TMainThreadTimer> Timer;
    {
        std::lock_guard Lock(FLock);
        Reload = std::move(FReloadThread);
        Current = std::move(FCurrentThread);
        Timer = std::move(FTimer);
    }
    if (Reload.joinable())
        Reload.join();
    if (Current.joinable()) {
        // The run's thread signals completion through RunEnded, which is queued to the main
        // thread, so the wait keeps serving it. RunEnded then finds FCurrentThread already empty
        // and joins nothing.
        Halix::WaitServingMainThread([this] { return FRunningFinishedEvent.IsSet(); }, -1);
        Current.join();
    }
    if (Timer)
        Halix::SynchronizeFromWorker([&Timer] { Timer.reset(); });
}

std::string TService::Name() const
{
    try {
        int Status = 0;
        // The demangled name is allocated by the runtime and freed after copying. Only the part
        // after the last "::" is kept, so "Qorva::TExample" gives "TExample".
        char* Demangled = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &Status);
        if (Status != 0 || Demangled == nullptr)
            return "unknown";
        std::string Result = Demangled;
        std::free(Demangled);
        const size_t Colons = Result.rfind("::");
        return Colons == std::string::npos ? Result : Result.substr(Colons + 2);
    } catch (...) {
        return "unknown";
    }
}

void TService::Start()
{
    if (TServiceManager::Freeing())
        return;
    bool Expected = false;
    // Only the call that moves FStarted from false to true goes on; a second Start on a started
    // service returns.
    if (!FStarted.compare_exchange_strong(Expected, true))
        return;
    FTerminated = false;
    FTerminatedEvent.ResetEvent();
    Halix::Log("Starting service: " + Name());
    StartTimer();
}

void TService::StartTimer()
{
    Halix::SynchronizeFromWorker([this] {
        // A Stop that got here first wins: no timer for a stopped service.
        if (!Started())
            return;
        auto Timer = std::make_unique<Halix::TMainThreadTimer>();
        Timer->SetInterval(Interval());
        Timer->SetOnTimer([this] { RunStep(); });
        Timer->SetEnabled(true);
        {
            std::lock_guard Lock(FLock);
            FTimer = std::move(Timer);
        }
        // The first run happens now, not one interval later.
        RunStep();
    });
}

void TService::PerformTaskLogged()
{
    try {
        PerformTask();
    } catch (const std::exception& E) {
        LogTaskFailure(Name(), E.what());
    } catch (...) {
        LogTaskFailure(Name(), "unknown exception");
    }
}

void TService::RunStep()
{
    // A tick is dropped while the previous run is still in progress (event unset), so runs never
    // overlap. A long threaded run swallows the timer ticks that fall inside it.
    if (!Started() || TServiceManager::Freeing() || !FRunningFinishedEvent.IsSet())
        return;
    FRunningFinishedEvent.ResetEvent();
    if (!Threaded()) {
        PerformTaskLogged();
        FRunningFinishedEvent.SetEvent();
        // A Stop that came during this inline run could not signal termination, because a run was
        // in progress; it is signalled here.
        if (!Started())
            FTerminatedEvent.SetEvent();
        return;
    }
    try {
        std::lock_guard Lock(FLock);
        // Each run gets a fresh stop source, so a stop requested for an earlier run does not carry
        // over.
        FRunStop = std::stop_source();
        FCurrentThread = std::thread([this, Token = FRunStop.get_token()] {
            {
                Halix::TScopedStopToken Scope(Token);
                PerformTaskLogged();
            }
            // Completion is handed to the main thread, where RunEnded joins this thread and sets
            // the events.
            Halix::QueueFromWorker([this] { RunEnded(); });
        });
    } catch (const std::system_error& E) {
        // No thread: the service stays started and the next tick tries again.
        Halix::Log(std::string("Failed starting service thread (") + E.what() + ")");
        // Clears the in-progress state, so the next tick can try again.
        RunEnded();
    }
}

void TService::RunEnded()
{
    std::thread Finished;
    {
        std::lock_guard Lock(FLock);
        Finished = std::move(FCurrentThread);
    }
    if (Finished.joinable()) {
        // RunEnded running on the run's own thread cannot join itself, so that thread is detached
        // instead.
        if (Finished.get_id() == std::this_thread::get_id())
            Finished.detach();
        else
            Finished.join(); // it has only its last instructions left
    }
    FRunningFinishedEvent.SetEvent();
    if (!Started())
        FTerminatedEvent.SetEvent();
}

void TService::RequestRunStop()
{
    std::lock_guard Lock(FLock);
    FRunStop.request_stop();
}

void TService::Stop()
{
    bool Expected = true;
    // Only the call that moves FStarted from true to false goes on, so a service is stopped once
    // per start.
    if (!FStarted.compare_exchange_strong(Expected, false))
        return;
    if (!TServiceManager::Freeing())
        Halix::Log("Stopping service: " + Name());
    // The timer is moved out and destroyed on the main thread when the lambda ends.
    Halix::SynchronizeFromWorker([this] {
        std::unique_ptr<Halix::TMainThreadTimer> Timer;
        {
            std::lock_guard Lock(FLock);
            Timer = std::move(FTimer);
        }
    });
    FTerminated = true;
    RequestRunStop();
    // With no run in progress the service is fully stopped now. Otherwise RunEnded, or RunStep for
    // an inline run, sets the event when the run ends.
    if (FRunningFinishedEvent.IsSet())
        FTerminatedEvent.SetEvent();
}

void TService::Reload()
{
    // The exchange lets only one reload run at a time; a reload requested during another is
    // dropped.
    if (!Started() || FReloading.exchange(true))
        return;
    std::thread Previous;
    {
        std::lock_guard Lock(FLock);
        Previous = std::move(FReloadThread);
    }
    // The previous reload cleared FReloading as its last step, so this join is immediate.
    if (Previous.joinable())
        Previous.join();
    std::lock_guard Lock(FLock);
    // Stops the current run and waits up to 10 s for it to end. If the service is still started,
    // StartTimer then replaces the timer and runs at once, picking up the current Interval. After
    // a timeout the restart still happens, and RunStep skips ticks until the old run finishes.
    FReloadThread = std::thread([this] {
        FTerminated = true;
        RequestRunStop();
        FRunningFinishedEvent.WaitFor(10000);
        if (Started()) {
            FTerminated = false;
            StartTimer();
        }
        FReloading = false;
    });
}

void TService::ChangeInterval(int32_t NewInterval)
{
    // Reloads only when the value actually changes.
    if (FInterval.exchange(NewInterval) != NewInterval)
        Reload();
}

bool TService::WaitUntilStopped(int32_t Timeout)
{
    return Halix::WaitServingMainThread([this] { return FTerminatedEvent.IsSet(); }, Timeout);
}

// Every required bit must be set. Required 0x5 is met by 0x7 but not by 0x3.
bool TService::MeetsConditions(int32_t Conditions) const
{
    const int32_t Required = RequiredConditions();
    return (Conditions & Required) == Required;
}

bool TService::TimerActive() const
{
    std::lock_guard Lock(FLock);
    return FTimer != nullptr;
}

// ---- listeners ------------------------------------------------------------------------------

TConditionListenerEntry TConditionListenerEntry::Create(int32_t Condition, Halix::TProc Listener,
                                                        TConditionListenerSubscriptionType SubscriptionType,
                                                        bool Synchronized)
{
    return {Condition, std::move(Listener), SubscriptionType, Synchronized};
}

// Active subscriptions hear only activations, Inactive ones only deactivations, and Both hear
// every change of their bit.
bool TConditionListenerEntry::Matches(int32_t ACondition, bool IsNowActive) const
{
    if (Condition != ACondition)
        return false;
    return IsNowActive ? SubscriptionType != TConditionListenerSubscriptionType::Inactive
                       : SubscriptionType != TConditionListenerSubscriptionType::Active;
}

// ---- TServiceManager ------------------------------------------------------------------------

void TServiceManager::AddService(TService* Service)
{
    std::lock_guard Lock(GServicesLock);
    GServices.push_back(Service);
}

void TServiceManager::StartAll()
{
    GAllStarted = true;
    const int32_t Current = Conditions();
    for (TService* Service : ServicesCopy())
        if (Service->RequiredConditions() != ConditionNever && Service->MeetsConditions(Current))
            Service->Start();
}

void TServiceManager::StartService(TService* Service)
{
    if (Service && !Freeing())
        Service->Start();
}

void TServiceManager::FreeService(TService* Service)
{
    // Does nothing once FreeAll has begun, since FreeAll deletes the stopped services itself.
    if (Service == nullptr || Freeing())
        return;
    // Out of the list first, so no later condition change can start it again.
    RemoveFromList(Service);
    // Waits out any SetCondition that may still hold this service in its copy of the list, so it
    // cannot restart the service after the Stop below.
    WaitForNoSetCondition();
    Service->Stop();
    if (!Service->WaitUntilStopped(GStopTimeout.load())) {
        Halix::Log("Terminated service: " + Service->Name() + " (failed)");
        AddService(Service); // alive, so FreeAll can try again
        return;
    }
    delete Service;
}

void TServiceManager::FreeAll()
{
    // The exchange makes only the first call proceed; later calls return at once.
    if (GFreeing.exchange(true))
        return;
    std::atomic<bool> Done{false};
    // The main thread must stay free to serve the services' last synchronized calls, so the
    // waiting happens on a thread of its own.
    std::thread FreeThread([&Done] {
        Halix::Log("Freeing services");
        const auto Services = ServicesCopy();
        // Every service is stopped before any is awaited, so they wind down in parallel.
        for (TService* Service : Services)
            Service->Stop();
        const auto Begin = std::chrono::steady_clock::now();
        std::vector<TService*> Stopped;
        for (TService* Service : Services) {
            if (Service->TerminatedEvent().IsSet()) {
                Halix::Log("Terminated service: " + Service->Name());
                Stopped.push_back(Service);
                continue;
            }
            const bool Ok = Service->TerminatedEvent().WaitFor(GStopTimeout.load());
            const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - Begin)
                                .count();
            // The time logged is counted from Begin, so it is cumulative across services.
            Halix::Log("Terminated service: " + Service->Name() + " (" + std::to_string(Ms) + " ms)" +
                       (Ok ? "" : " (failed)"));
            if (Ok)
                Stopped.push_back(Service);
        }
        // A service that did not stop is left alive: its thread may still use it.
        while (GInFlight.load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Deletion waits until no SetCondition is walking a copied list.
        for (TService* Service : Stopped)
            delete Service;
        Done = true;
    });
    // Done and the thread object live on this stack, so the thread is joined before they go.
    Halix::WaitServingMainThread([&Done] { return Done.load(); }, -1);
    FreeThread.join();
}

void TServiceManager::SetCondition(int32_t Condition, bool Active)
{
    if (Freeing() || Halix::ApplicationTerminating())
        return;
    {
        std::lock_guard Lock(GConditionLock);
        const int32_t Old = GConditions;
        // For example, clearing 0x4 from 0x5 gives 0x1. A call that changes no bit returns without
        // signalling anyone.
        GConditions = Active ? (Old | Condition) : (Old & ~Condition);
        if (GConditions == Old)
            return;
    }
    // The listeners are signalled after the lock is released, so they may read or change
    // conditions.
    GConditionChanged.Emit(Condition, Active);
    if (!GAllStarted.load())
        return;
    ++GInFlight;
    // The count drops on every exit from here, including an exception from Start or Stop.
    struct TLeave {
        ~TLeave() { --GInFlight; }
    } Leave;
    for (TService* Service : ServicesCopy()) {
        if (Halix::ApplicationTerminating())
            break;
        const int32_t Required = Service->RequiredConditions();
        // Only services whose required bits include the changed bit are considered; ConditionNever
        // services are left alone.
        if (Required == ConditionNever || (Required & Condition) == 0)
            continue;
        // The bits are re-read for each service, so changes made meanwhile are seen. Setting a bit
        // can only start services; a service is stopped only when a bit is cleared.
        if (Service->MeetsConditions(Conditions()))
            Service->Start();
        else if (!Active)
            Service->Stop();
    }
}

bool TServiceManager::IsActive(int32_t Condition)
{
    // True when any bit of Condition is set.
    return (Conditions() & Condition) != 0;
}

int32_t TServiceManager::Conditions()
{
    std::lock_guard Lock(GConditionLock);
    return GConditions;
}

Halix::TConnection TServiceManager::AddConditionListener(int32_t Condition, Halix::TProc Listener,
                                                         TConditionListenerSubscriptionType SubscriptionType,
                                                         bool Synchronized)
{
    auto Entry =
        TConditionListenerEntry::Create(Condition, std::move(Listener), SubscriptionType, Synchronized);
    // The entry is moved into the slot, which filters each change by the entry before calling.
    // Only std::exception from a listener is caught and logged.
    return GConditionChanged.Connect([Entry = std::move(Entry)](int32_t Changed, bool Active) {
        if (!Entry.Matches(Changed, Active))
            return;
        try {
            if (Entry.Synchronized)
                Halix::SynchronizeFromWorker([&Entry] { Entry.Listener(); });
            else
                Entry.Listener();
        } catch (const std::exception& E) {
            Halix::Log(std::string("Failed calling condition listener (") + E.what() + ")");
        }
    });
}

bool TServiceManager::Freeing()
{
    return GFreeing.load();
}

size_t TServiceManager::ServiceCount()
{
    std::lock_guard Lock(GServicesLock);
    return GServices.size();
}

void TServiceManager::SetStopTimeout(int32_t Milliseconds)
{
    GStopTimeout = Milliseconds;
}

// Pointers are only dropped, not deleted.
void TServiceManager::ResetForTests()
{
    {
        std::lock_guard Lock(GServicesLock);
        GServices.clear();
    }
    {
        std::lock_guard Lock(GConditionLock);
        GConditions = 0;
    }
    GConditionChanged.DisconnectAll();
    GAllStarted = false;
    GFreeing = false;
    GStopTimeout = 10000;
}

} // namespace Qorva
