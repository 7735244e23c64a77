// Any bytes as a Windows executable: the version reader never crashes, loops or reads outside.
#include "Halix/Utils/PEVersion.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const auto Version =
        Halix::ReadPEFileVersion(std::string_view(reinterpret_cast<const char*>(Data), Size));
    if (Version)
        (void)Version->Text();
    return 0;
}
