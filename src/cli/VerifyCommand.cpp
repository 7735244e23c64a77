// quillane2-cli verify FILE
// Loads a replay and reads every chunk, key frame and screenshot it indexes.
#include "Qorva/Replays/LRFReplay.h"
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
        std::cout << "FAILED: " << R->LoadError() << std::endl;
        return 1;
    }
    if (const auto* Lrf = dynamic_cast<TLRFReplay*>(R.get()); Lrf && Lrf->StreamTruncated()) {
        std::cout << "FAILED: the file is shorter than its own index says" << std::endl;
        return 1;
    }
    try {
        for (int32_t Id : R->ChunkIds())
            R->GetChunk(Id);
        for (int32_t Id : R->KeyFrameIds())
            R->GetKeyFrame(Id);
        for (int32_t Id = 0; Id < R->ScreenshotCount(); ++Id)
            R->GetScreenshot(Id);
    } catch (const std::exception& E) {
        std::cout << "FAILED: " << E.what() << std::endl;
        return 1;
    }
    std::cout << "OK: " << R->ChunkIds().size() << " chunks, " << R->KeyFrameIds().size() << " key frames, "
              << R->ScreenshotCount() << " screenshots" << std::endl;
    return 0;
}

const bool Registered = RegisterCliCommand([](CLI::App& App) {
    auto FileName = std::make_shared<std::string>();
    auto* Cmd = App.add_subcommand("verify", "Read every chunk, key frame and screenshot of a replay");
    Cmd->add_option("FILE", *FileName, "Replay file (.lrf, .rofl, .replay)")->required();
    Cmd->callback([FileName] { SetCliExitCode(RunVerify(*FileName)); });
});

} // namespace
