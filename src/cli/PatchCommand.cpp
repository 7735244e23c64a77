// quillane2-cli patch VERSION [--data DIR] [--root DIR] | --repair
// Brings the replay client of the data folder to a game version (or repairs it) from the
// release servers (ReleaseServerURL), as the desktop program does before it plays an old replay.
#include "Qorva/Replays/LoLPatcher.h"
#include "cli/Commands.h"
#include "cli/PatcherConsole.h"
#include "cli/PlaybackSetup.h"

#include <iostream>
#include <memory>
#include <string>

namespace {

struct TPatchOptions {
    std::string Version;
    std::string DataDirectory;
    std::string RootDirectory;
    bool Repair = false;
};

int RunPatch(const TPatchOptions& Options)
{
    using namespace Qorva;
    if (Options.Version.empty() == !Options.Repair) {
        std::cerr << "Give either a game version to patch to or --repair." << std::endl;
        return 2;
    }
    TPlaybackSetup Setup(Options.DataDirectory, true);
    if (!Setup.UseGameFolder(Options.RootDirectory))
        return 1;
    bool Started = true;
    const TPatchOutcome Outcome = RunPatcherOnConsole([&](TLoLPatcher::TFinished Finished) {
        TLoLPatcher* Patcher = Options.Repair
                                   ? TLoLPatcher::StartRepair(std::move(Finished))
                                   : TLoLPatcher::Create(Options.Version, {}, false, std::move(Finished));
        if (!Patcher) {
            Started = false;
            std::cerr << "There is no replay client to repair (its version.txt names no release)."
                      << std::endl;
        }
        return Patcher;
    });
    if (!Started)
        return 1;
    if (Outcome.Aborted) {
        std::cerr << "The patch was aborted; it goes on from where it stopped the next time." << std::endl;
        return 1;
    }
    if (!Outcome.Success) {
        std::cerr << "Error: " << Outcome.Error << std::endl;
        return 1;
    }
    std::cout << (Options.Repair ? "The replay client was repaired."
                                 : "The replay client is at game version " + Options.Version + ".")
              << std::endl;
    return 0;
}

const bool Registered = RegisterCliCommand([] {
    auto Options = std::make_shared<TPatchOptions>();
    TCliCommand Cmd("patch", "Patch the replay client to an older game version (or repair it)");
    Cmd.Text("VERSION", Options->Version, "Game version, e.g. 8.4.1.1");
    Cmd.Text("--data", Options->DataDirectory, "Data folder (settings.ini, logs, replay client)");
    Cmd.Text("--root", Options->RootDirectory, "The game's installation folder (stored once it is valid)");
    Cmd.Flag("--repair", Options->Repair, "Repair the replay client at its current version");
    Cmd.Run = [Options] { return RunPatch(*Options); };
    return Cmd;
});

} // namespace
