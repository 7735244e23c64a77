#pragma once
// Writing a replay of any format as an LRF file (`quillane2-cli convert`), through the
// recorder's own add operations, so that it plays like a recorded one.
//
// The file appears under its name only when it is complete: it is written beside it under a
// temporary name (LRFTemporaryName) and moved into place at the end, never over a file that
// exists. A failure, damage in the source or a stop request leaves nothing behind.
#include "Qorva/Replays/ReplayCheck.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Qorva {

struct TConvertOptions {
    // Write what can be read and leave out what cannot (TConvertResult::Damage says what);
    // without it a damaged source is refused.
    bool Salvage = false;
    // Asked between two blobs; true abandons the conversion (Ctrl-C).
    std::function<bool()> Stop;
    // Blobs (chunks, key frames, screenshots) written so far of all of them.
    std::function<void(int64_t Done, int64_t Total)> Progress;
};

struct TConvertResult {
    enum class TStatus {
        Written,     // the target is complete (with Salvage, Damage names what was left out)
        Damaged,     // the source misses data (Damage) and Salvage was not asked for
        Failed,      // Error says why: no identity, the target exists, it cannot be written
        Interrupted, // Stop said so
    };
    TStatus Status = TStatus::Failed;
    std::string Error;
    TReplayDamage Damage;
    int32_t Chunks = 0; // written
    int32_t KeyFrames = 0;
    int32_t Screenshots = 0;
};

// Converts Source (loaded at level 2) into a new LRF file Target. Runs on the caller's thread.
TConvertResult ConvertToLRF(TReplay& Source, const std::string& Target, const TConvertOptions& Options = {});

} // namespace Qorva
