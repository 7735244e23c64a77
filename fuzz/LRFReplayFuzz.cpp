// Any bytes as an LRF file: loading at every level and reading every indexed blob never crashes
// and never allocates past the blob limit.
#include "Qorva/Replays/LRFReplay.h"
#include "ReplayFuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return FuzzReplayFile<Qorva::TLRFReplay>(Data, Size, ".lrf");
}
