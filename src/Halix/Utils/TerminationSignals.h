#pragma once
// Requests from the operating system to end the program (on Linux SIGTERM, SIGINT and SIGHUP:
// the session ending, Ctrl+C, `kill`). Each request runs OnRequest on the main thread
// (Halix::Queue), so that the program can shut down in its usual order instead of dying.
#include <functional>

namespace Halix {

// Starts watching; a second call replaces OnRequest. Call it on the main thread before other
// threads exist where possible.
void WatchTerminationRequests(std::function<void()> OnRequest);
// Stops watching and restores the default actions.
void StopWatchingTerminationRequests();

} // namespace Halix
