#pragma once
// The ping estimate of the main window's status area: every 30 s, while no game runs and the
// user's region is known, five echo requests to the region's ping address; the average
// round-trip time of those answered, or none ("?"), goes to the display on the main thread.
//
// Threads: PerformTask runs on the service's worker; the display is called on the main thread.
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/StartupSteps.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Qorva {

using TPingDisplay = std::function<void(std::optional<int32_t> Milliseconds)>;
// Installs the display (the main window's ping row; empty removes it). Main thread.
void SetPingDisplay(TPingDisplay Display);

struct TPingServiceOptions {
    int32_t Requests = 5;
    int32_t TimeoutMs = 2000;
    // The region whose ping address is used; empty: the user's account.
    std::function<std::string()> Region;
};

class TPingService final : public TService {
  public:
    // Threaded, every 30000 ms; requires ConditionGameNotRunning and ConditionAccountKnown.
    explicit TPingService(TPingServiceOptions Options = {});
    ~TPingService() override;
    void PerformTask() override;

  private:
    TPingServiceOptions FOptions;
    std::atomic<bool> FFailureLogged{false}; // a failure to send at all is logged once
};

// The "Reload" button: a new measurement at once. Main thread; nothing without the service.
void ReloadPing();

// Creates the ping service (the service manager owns it).
TStartupStep PingServiceStep();

} // namespace Qorva
