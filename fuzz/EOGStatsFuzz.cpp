// Any bytes as an end-of-game answer's AMF 3 value, converted into a match: never crashes.
#include "Halix/Utils/AMF3.h"
#include "Halix/Utils/Json.h"
#include "Qorva/LoLAPI/EOGAPI.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    std::string Json;
    try {
        Json = Halix::AMF3ToJson(Input);
    } catch (const Halix::EAMFError&) {
        return 0;
    }
    // A real answer renders to a few tens of kilobytes; the decoder's own bounds are AMF3Fuzz's.
    if (Json.size() > (4u << 20))
        return 0;
    const auto Stats = Halix::JsonParse(Json);
    if (!Stats)
        return 0;
    Qorva::TMatch Match;
    // The same game, so that the whole conversion runs.
    Match.GameId = Halix::JsonInt64(*Stats, "gameId");
    Qorva::TMatchData MatchData;
    MatchData.DamageDealt = static_cast<int32_t>(Size);
    (void)Qorva::TEOGAPI::MatchFromStats(*Stats, Match, MatchData);
    return 0;
}
