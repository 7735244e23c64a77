#pragma once
// Stopping a command cleanly when the user asks (Ctrl-C, SIGTERM).
#include <functional>

// Catches SIGINT and SIGTERM while it lives, so that a command can end its work between two
// steps and clean up after itself; the previous handling comes back when it dies. Main thread.
class TInterruptWatch {
  public:
    TInterruptWatch();
    ~TInterruptWatch();
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;
    // A signal arrived since construction.
    bool Raised() const;

  private:
    void (*FPreviousInt)(int);
    void (*FPreviousTerm)(int);
};

// Serves the main loop until SIGINT or SIGTERM arrives or Done (checked every PollMs) holds.
// True when a signal ended the wait.
bool WaitForInterrupt(const std::function<bool()>& Done, int PollMs = 100);
