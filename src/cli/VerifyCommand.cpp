// quillane2-cli verify FILE
// Loads a replay and reads everything it claims to hold: every chunk, key frame and
// screenshot, and what its reader found missing on the way (a cut-off file, unreadable
// player statistics).
#include "Qorva/Replays/ReplayCheck.h"
#include "cli/Commands.h"
#include "cli/ReplayFiles.h"

#include <iostream>
#include <memory>

namespace {

int RunVerify(const std::string& FileName)
{
    using namespace Qorva;
    auto R = LoadReplayFile(FileName, TReplayAccess::Read);
    if (R->LoadFailed) {
        std::cout << "FAILED: " << FileName << " cannot be read: " << R->LoadError()
                  << ". It is not a replay file or is damaged beyond repair." << std::endl;
        return 1;
    }
    const TReplayDamage Damage = CheckReplay(*R);
    if (!Damage.Empty()) {
        std::cout << "FAILED: " << FileName << " is damaged: " << Damage.Describe() << ". " << SalvageAdvice
                  << "." << std::endl;
        return 1;
    }
    std::cout << "OK: " << R->ChunkIds().size() << " chunks, " << R->KeyFrameIds().size() << " key frames, "
              << R->ScreenshotCount() << " screenshots" << std::endl;
    return 0;
}

const bool Registered = RegisterCliCommand([] {
    auto FileName = std::make_shared<std::string>();
    TCliCommand Cmd("verify", "Read everything a replay file holds and report what is missing");
    Cmd.Text("FILE", *FileName, "Replay file (.lrf, .rofl, .replay)").Required();
    Cmd.Run = [FileName] { return RunVerify(*FileName); };
    return Cmd;
});

} // namespace
