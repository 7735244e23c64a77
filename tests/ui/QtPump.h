#pragma once
// Serves Qt's event loop on the GUI thread until a condition holds or time runs out: the pump
// the shared main-loop and service cases run with under Qt.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace TestSupport {

inline std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)> QtPump()
{
    return [](const std::function<bool()>& Until, std::chrono::milliseconds MaxWait) {
        QElapsedTimer Clock;
        Clock.start();
        while (!Until() && Clock.elapsed() < MaxWait.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return Until();
    };
}

} // namespace TestSupport
