/*
 * Combines Qt's platform name with a process-wide flag that the tests set to take over the boxes.
 */
#include "Qorva/Forms/Screen.h"

#include <QGuiApplication>

#include <atomic>

namespace Qorva {

namespace {
std::atomic<bool> GOffscreenAnswered{false};
} // namespace

bool CanAskTheUser()
{
    const QString Platform = QGuiApplication::platformName();
    return GOffscreenAnswered || (Platform != "offscreen" && Platform != "minimal");
}

void SetOffscreenAnswered(bool Answered)
{
    GOffscreenAnswered = Answered;
}

} // namespace Qorva
