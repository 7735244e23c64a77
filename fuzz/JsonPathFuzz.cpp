// Any text as a JSON document, read by any path: never crashes, never throws.
#include "Halix/Utils/Json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    const size_t Split = Input.find('\n');
    const std::string_view Path =
        Split == std::string_view::npos ? std::string_view() : Input.substr(0, Split);
    const std::string_view Text = Split == std::string_view::npos ? Input : Input.substr(Split + 1);
    const Halix::TJson Doc = Halix::JsonParseObject(Halix::JsonStripTrailingCommas(Text));
    (void)Halix::JsonStr(Doc, Path);
    (void)Halix::JsonInt64(Doc, Path);
    (void)Halix::JsonDouble(Doc, Path);
    // JsonAt grows arrays to the index it is given; it writes our own paths, never outside ones,
    // so only keyed paths are exercised here.
    if (Path.find('[') == std::string_view::npos) {
        Halix::TJson Copy = Doc;
        Halix::JsonAt(Copy, Path.substr(0, 64)) = 1;
    }
    return 0;
}
