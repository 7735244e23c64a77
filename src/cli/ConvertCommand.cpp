// quillane2-cli convert IN OUT.lrf [--salvage]
// Writes any readable replay as an LRF file (Qorva/Replays/ReplayConvert.h). OUT appears only
// when it is complete; a damaged IN is refused unless --salvage asks for what can be read.
#include "Halix/Utils/ProgressLine.h"
#include "Qorva/Replays/ReplayConvert.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/ReplayFiles.h"

#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

struct TOptions {
    std::string In;
    std::string Out;
    bool Salvage = false;
};

int RunConvert(const TOptions& Options)
{
    using namespace Qorva;
    auto In = LoadReadableReplay(Options.In);
    if (!In)
        return 1;
    const TInterruptWatch Interrupt;
    std::optional<Halix::TProgressLine> Progress;
    if (::isatty(STDERR_FILENO))
        Progress.emplace(std::cerr, "Converting");
    TConvertOptions Convert;
    Convert.Salvage = Options.Salvage;
    Convert.Stop = [&] { return Interrupt.Raised(); };
    Convert.Progress = [&](int64_t Done, int64_t Total) {
        if (Progress)
            Progress->Update(Done, Total);
    };
    const TConvertResult Result = ConvertToLRF(*In, Options.Out, Convert);
    if (Progress)
        Progress->Finish();
    using TStatus = TConvertResult::TStatus;
    switch (Result.Status) {
    case TStatus::Written:
        std::cout << "Wrote " << Options.Out << ": " << Result.Chunks << " chunks, " << Result.KeyFrames
                  << " key frames, " << Result.Screenshots << " screenshots" << std::endl;
        if (!Result.Damage.Empty())
            std::cout << "Left out what " << Options.In << " is missing: " << Result.Damage.Describe()
                      << std::endl;
        return 0;
    case TStatus::Damaged:
        std::cerr << "Cannot convert " << Options.In << ": it is damaged: " << Result.Damage.Describe()
                  << ". Nothing was written; add --salvage to convert what can be read." << std::endl;
        return 1;
    case TStatus::Interrupted:
        std::cerr << "Interrupted; nothing was written to " << Options.Out << "." << std::endl;
        return 1;
    case TStatus::Failed:
        break;
    }
    std::cerr << "Cannot convert " << Options.In << ": " << Result.Error << "." << std::endl;
    return 1;
}

const bool Registered = RegisterCliCommand([] {
    auto Options = std::make_shared<TOptions>();
    TCliCommand Cmd("convert", "Write a replay (.rofl, .replay, .lrf) as an LRF file");
    Cmd.Text("IN", Options->In, "Replay file to read").Required();
    Cmd.Text("OUT", Options->Out, "LRF file to write (must not exist)")
        .Required()
        .Validate([](const std::string& Name) {
            return Name.size() > 4 && Name.ends_with(".lrf") ? std::string()
                                                             : std::string("OUT must end in .lrf");
        });
    Cmd.Flag("--salvage", Options->Salvage,
             "Convert a damaged replay: write what can be read and say what was left out");
    Cmd.Run = [Options] { return RunConvert(*Options); };
    return Cmd;
});

} // namespace
