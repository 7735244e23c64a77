/*
 * Holds the front end's host in an atomic pointer that any thread may swap or read. Termination is
 * queued to the main thread and looks the host up only when it runs; messages go to the log when
 * no host is set.
 */
#include "Qorva/Utils/ApplicationHost.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/MainThread.h"

#include <atomic>

namespace Qorva {

namespace {
std::atomic<IApplicationHost*> GHost{nullptr};
}

IApplicationHost* SetApplicationHost(IApplicationHost* Host)
{
    return GHost.exchange(Host);
}
IApplicationHost* ApplicationHost()
{
    return GHost.load();
}

void TerminateApplication()
{
    Halix::Queue([] {
        if (IApplicationHost* Host = ApplicationHost())
            Host->Terminate();
    });
}

void ShowMessage(const std::string& Text)
{
    if (IApplicationHost* Host = ApplicationHost())
        Host->ShowMessage(Text);
    else
        Halix::Log(Text);
}

} // namespace Qorva
