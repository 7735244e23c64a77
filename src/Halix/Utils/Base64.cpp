#include "Halix/Utils/Base64.h"

#include <algorithm>
#include <openssl/evp.h>

namespace Halix {

std::string Base64Encode(std::string_view Bytes)
{
    std::string Out;
    // EVP_EncodeBlock takes an int: encode in slices whose size is a multiple of 3.
    constexpr size_t Slice = 3 * (1 << 20);
    for (size_t Pos = 0; Pos < Bytes.size(); Pos += Slice) {
        const size_t N = std::min(Slice, Bytes.size() - Pos);
        const size_t Start = Out.size();
        Out.resize(Start + 4 * ((N + 2) / 3) + 1);
        const int Written =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Out.data() + Start),
                            reinterpret_cast<const unsigned char*>(Bytes.data() + Pos), static_cast<int>(N));
        Out.resize(Start + static_cast<size_t>(Written));
    }
    return Out;
}

std::optional<std::string> Base64Decode(std::string_view Text)
{
    std::string Clean;
    Clean.reserve(Text.size());
    for (const char C : Text)
        if (C != ' ' && C != '\n' && C != '\r' && C != '\t')
            Clean += C;
    if (Clean.size() % 4 != 0)
        return std::nullopt;
    std::string Out;
    constexpr size_t Slice = 4 * (1 << 20);
    for (size_t Pos = 0; Pos < Clean.size(); Pos += Slice) {
        const size_t N = std::min(Slice, Clean.size() - Pos);
        const std::string_view Part(Clean.data() + Pos, N);
        // Padding only at the very end.
        const size_t Pad = Part.find('=');
        if (Pad != std::string_view::npos && (Pos + N != Clean.size() || Pad < N - 2 ||
                                              Part.find_first_not_of('=', Pad) != std::string_view::npos))
            return std::nullopt;
        const size_t Start = Out.size();
        Out.resize(Start + N / 4 * 3);
        const int Written =
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(Out.data() + Start),
                            reinterpret_cast<const unsigned char*>(Part.data()), static_cast<int>(N));
        if (Written < 0)
            return std::nullopt;
        // EVP_DecodeBlock counts the padding as zero bytes.
        const size_t Padding = Pad == std::string_view::npos ? 0 : N - Pad;
        Out.resize(Start + static_cast<size_t>(Written) - Padding);
    }
    return Out;
}

} // namespace Halix
