// Any bytes as a publisher replay file (.rofl).
#include "Qorva/Replays/RiotReplay.h"
#include "ReplayFuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return FuzzReplayFile<Qorva::TRiotReplay>(Data, Size, ".rofl");
}
