#pragma once
// Serves the headless main loop on the calling (main) thread until a condition holds or time
// runs out: the pump the shared main-loop and service cases run with.
#include "Halix/Utils/HeadlessMainLoop.h"

#include <chrono>
#include <functional>

namespace TestSupport {

using TPump = std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>;

inline TPump HeadlessPump()
{
    // Created on the test runner's thread, which becomes the main thread.
    static Halix::TScopedHeadlessMainLoop Loop;
    return [](const std::function<bool()>& Until, std::chrono::milliseconds MaxWait) {
        return Loop.Loop().ProcessUntil(Until, MaxWait);
    };
}

} // namespace TestSupport
