#pragma once
// Waiting in a command that serves until the user stops it (Ctrl-C, SIGTERM) or its work ends.
#include <functional>

// Serves the main loop until SIGINT or SIGTERM arrives or Done (checked every PollMs) holds.
// True when a signal ended the wait.
bool WaitForInterrupt(const std::function<bool()>& Done, int PollMs = 100);
