// Any bytes as a replay file of each of the three formats, through what `info --json` runs:
// loading at level 2 and printing the description must never crash, and the text must always
// be JSON, whatever the file holds (bytes that are not UTF-8, deep nesting, forged sizes).
#include "FuzzTempFile.h"
#include "Qorva/Replays/ReplayInfo.h"
#include "Qorva/Replays/ReplayProvider.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const std::string Base = FuzzTempFile("replay-info-fuzz", "input");
    for (const char* Extension : {".lrf", ".rofl", ".replay"}) {
        const std::string File = Base + Extension;
        {
            std::ofstream Out(File, std::ios::binary | std::ios::trunc);
            Out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
        }
        auto Replay = Qorva::CreateReplayForFile(File);
        Replay->Load(Qorva::TReplayAccess::Read);
        const std::string Text = Qorva::ReplayInfoText(Qorva::ReplayInfo(*Replay));
        // The description nests the metadata one level deeper than the reader allows, so it is
        // checked with the library's own validator rather than a depth-limited parse.
        if (!Halix::TJson::accept(Text))
            std::abort();
    }
    return 0;
}
