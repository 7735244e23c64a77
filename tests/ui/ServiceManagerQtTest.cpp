// The service framework's cases under the Qt main loop.
#include "Qorva/Services/ServiceCases.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {
ServiceCases::TPump QtPump()
{
    return [](const std::function<bool()>& Until, std::chrono::milliseconds MaxWait) {
        QElapsedTimer Clock;
        Clock.start();
        while (!Until() && Clock.elapsed() < MaxWait.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return Until();
    };
}
} // namespace

QUILLANE_SERVICE_CASES(ServiceManagerQtTest, QtPump())
