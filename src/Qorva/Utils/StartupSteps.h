#pragma once
// Start-up as an ordered list of named steps, one per area (environment, champion table, game
// root, ...). Each area defines its step beside its own code; TStartup lists them. The wiring
// between two areas (hooks one installs into the other) belongs to the later area's step, so
// that an area never depends on being started after another. Steps start in list order and are
// torn down in reverse order at exit. Main thread.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Qorva {

struct TStartupStep {
    std::string Name;
    // Returns the text that ends the start as a failure; empty to go on. A step that ends the
    // start without failing (the program is handed over or restarts) sets SkipInitialization.
    std::function<std::string()> Start;
    // Optional. Runs at exit for every step whose Start ran, even when that ended the start.
    std::function<void()> Teardown;
};

class TStartupSequence {
  public:
    void Add(TStartupStep Step);
    // Starts the steps not yet started, in order, logging "Start-up step: <name>" once the
    // program log exists. Stops after a step that failed or set SkipInitialization; returns
    // the failure text (empty when none failed).
    std::string Run();
    // Tears down the started steps in reverse order, each once.
    void Teardown();

  private:
    std::vector<TStartupStep> FSteps;
    std::size_t FStarted = 0; // steps whose Start ran
};

// What the user is told when a file of the installation is missing or broken.
std::string CorruptedInstallationText();

} // namespace Qorva
