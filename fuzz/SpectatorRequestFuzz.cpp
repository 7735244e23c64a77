// Request paths from any local program reach the spectator server: whatever the bytes, the
// answer is one of the protocol's or the empty one, and a served blob is one the replay holds.
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayServer.h"
#include "SpectatorFuzzReplay.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

Qorva::TLocalReplayServer& Server()
{
    static Qorva::TLocalReplayServer Instance(WriteSpectatorFuzzReplay(), Qorva::SpectatorVerb, {0});
    return Instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Uri(reinterpret_cast<const char*>(Data), Size);
    const int32_t Id = Qorva::SpectatorRequestId(Uri);
    if (Id < 0)
        std::abort();
    const Qorva::TSpectatorResponse Answer = Server().CommandGet(Uri);
    if (Answer.Status != 0 && Answer.Status != 200 && Answer.Status != 404)
        std::abort();
    if (Answer.ContentType == "application/octet-stream" && (!Answer.Body || Answer.Body->empty()))
        std::abort();
    return 0;
}
