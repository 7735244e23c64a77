// Any bytes as an AMF 3 value: the decode either fails with EAMFError or gives a tree whose text
// parses as JSON; it never crashes and never grows past its budget.
#include "Halix/Utils/AMF3.h"
#include "Halix/Utils/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    // Validated without building a document: a value near the decode budget renders tens of
    // megabytes, whose tree would cost the fuzzer far more memory than the decoder did.
    if (!Halix::TJson::accept(Json))
        std::abort();
    return 0;
}
