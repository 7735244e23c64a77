// Any bytes as a predecessor replay file (.replay); the seeds are compressed, so mutations reach
// both the inflater and the reader.
#include "ReplayFuzzCommon.h"
#include "Qorva/Replays/QorvaReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return FuzzReplayFile<Qorva::TQorvaReplay>(Data, Size, ".replay");
}
