// quillane2-cli screenshots FILE DIR
// Writes a replay's screenshots as numbered JPEG files.
#include "Halix/Utils/Files.h"
#include "cli/Commands.h"
#include "cli/ReplayFiles.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

struct TShotOptions {
    std::string FileName;
    std::string Folder;
};

int RunScreenshots(const TShotOptions& Options)
{
    using namespace Qorva;
    auto R = LoadReadableReplay(Options.FileName);
    if (!R)
        return 1;
    std::error_code Ec;
    std::filesystem::create_directories(Options.Folder, Ec);
    int32_t Written = 0;
    try {
        for (int32_t Id = 0; Id < R->ScreenshotCount(); ++Id) {
            const std::string Jpeg = R->GetScreenshot(Id);
            if (Jpeg.empty())
                continue;
            char Name[32];
            std::snprintf(Name, sizeof Name, "screenshot_%03d.jpg", Id + 1);
            if (!Halix::WriteFileAtomically(std::filesystem::path(Options.Folder) / Name, Jpeg)) {
                std::cerr << "Cannot write " << Name << " in " << Options.Folder << "\n";
                return 1;
            }
            ++Written;
        }
    } catch (const std::exception& E) {
        std::cerr << "Cannot read " << Options.FileName << ": " << E.what() << "\n";
        return 1;
    }
    std::cout << "Wrote " << Written << " screenshots to " << Options.Folder << std::endl;
    return 0;
}

const bool Registered = RegisterCliCommand([] {
    auto Options = std::make_shared<TShotOptions>();
    TCliCommand Cmd("screenshots", "Write a replay's screenshots as numbered JPEG files");
    Cmd.Text("FILE", Options->FileName, "Replay file").Required();
    Cmd.Text("DIR", Options->Folder, "Folder to write into (created when missing)").Required();
    Cmd.Run = [Options] { return RunScreenshots(*Options); };
    return Cmd;
});

} // namespace
