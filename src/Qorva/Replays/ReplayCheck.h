#pragma once
// Reading everything a replay claims to hold: what `verify` reports and what `convert` refuses
// to lose. The readers index a file without reading its blobs, so a chunk whose bytes are gone
// (a cut-off file, a forged offset) is found only here.
#include "Qorva/Replays/Replay.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

// What a replay is missing.
struct TReplayDamage {
    std::vector<std::string> Notes; // the reader's (TReplay::Damage)
    std::vector<int32_t> Chunks;    // ids that cannot be read, ascending
    std::vector<int32_t> KeyFrames;
    std::vector<int32_t> Screenshots;
    std::string Reason; // why the first of them cannot be read

    bool Empty() const { return Notes.empty() && Chunks.empty() && KeyFrames.empty() && Screenshots.empty(); }
    // One sentence: "chunks 6-7 and screenshot 0 cannot be read (...); the file is cut off: ...".
    std::string Describe() const;
};

// Reads every chunk, key frame and screenshot of a replay loaded at level 2 or 3.
TReplayDamage CheckReplay(TReplay& Replay);

// "4-7, 9, 12-13" for ascending ids; empty for none.
std::string IdRanges(const std::vector<int32_t>& Ids);

} // namespace Qorva
