#pragma once
// The replay-client patcher on a terminal: its window as lines and a progress bar, and a wait
// for its end that Ctrl-C turns into an abort. Main thread.
#include "Qorva/Replays/LoLPatcher.h"

#include <functional>

// Starts a patcher with Start (handing it the end notification), shows it until it ends and
// returns how it ended. Ctrl-C aborts the patch; the replay client stays as it was.
Qorva::TPatchOutcome
RunPatcherOnConsole(const std::function<Qorva::TLoLPatcher*(Qorva::TLoLPatcher::TFinished)>& Start);

// The patcher the play command starts when a replay needs an older replay client: its outcome
// once WaitForStartedPatcher returns. Installed for the lifetime of the value.
class TConsolePatcherStart {
  public:
    TConsolePatcherStart();
    ~TConsolePatcherStart();
    TConsolePatcherStart(const TConsolePatcherStart&) = delete;
    TConsolePatcherStart& operator=(const TConsolePatcherStart&) = delete;
    // False when no patcher was asked for.
    bool Requested() const { return !FVersion.empty(); }
    const std::string& Version() const { return FVersion; }
    // Runs the requested patch on the console to its end.
    Qorva::TPatchOutcome Run();

  private:
    std::string FVersion;
    std::string FReplayName;
};
