/*
 * Holds the one installed display and the latest ping service. Each PerformTask resolves the
 * region's ping host and runs Halix::Ping with a cancel check, then hands the average to the
 * display on the main thread.
 */
#include "Qorva/Services/PingService.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/Ping.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Global.h"

#include <atomic>
#include <utility>

namespace Qorva {

namespace {

TPingDisplay GDisplay;                        // main thread only
std::atomic<TPingService*> GService{nullptr}; // the latest one created, until it is freed

} // namespace

void SetPingDisplay(TPingDisplay Display)
{
    GDisplay = std::move(Display);
}

TPingService::TPingService(TPingServiceOptions Options) : FOptions(std::move(Options))
{
    SetThreaded(true);
    SetInterval(30000);
    SetRequiredConditions(ConditionGameNotRunning | ConditionAccountKnown);
    GService = this;
}

TPingService::~TPingService()
{
    TPingService* Self = this;
    // Clears GService only while it still points at this service, so freeing an older service
    // leaves a newer one reachable for ReloadPing.
    GService.compare_exchange_strong(Self, nullptr);
}

void TPingService::PerformTask()
{
    const std::string Region = FOptions.Region ? FOptions.Region() : DefaultAccount().Server;
    const std::string Host = PingServerOf(Region);
    // A region without a ping address leaves the display as it is.
    if (Host.empty())
        return;
    const Halix::TPingResult Result =
        Halix::Ping(Host, FOptions.Requests, FOptions.TimeoutMs, [this] { return Terminated(); });
    // Logged once per service, and only when not a single request could be sent.
    if (!Result.Error.empty() && Result.Sent == 0 && !FFailureLogged.exchange(true))
        Halix::Log("Ping estimate unavailable: " + Result.Error);
    // A stopping service does not touch the display.
    if (Terminated())
        return;
    // The average is captured by value, so the main-thread call does not depend on Result.
    Halix::SynchronizeFromWorker([Average = Result.AverageMs] {
        if (GDisplay)
            GDisplay(Average);
    });
}

void ReloadPing()
{
    if (TPingService* Service = GService.load())
        Service->Reload();
}

TStartupStep PingServiceStep()
{
    return {"ping service",
            [] {
                new TPingService();
                return std::string();
            },
            {}};
}

} // namespace Qorva
