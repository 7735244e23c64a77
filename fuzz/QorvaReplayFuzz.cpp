// Any bytes as a predecessor replay file (.replay); the seeds are compressed, so mutations reach
// both the inflater and the reader.
#include "Qorva/Replays/QorvaReplay.h"
#include "ReplayFuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return FuzzReplayFile<Qorva::TQorvaReplay>(Data, Size, ".replay");
}
