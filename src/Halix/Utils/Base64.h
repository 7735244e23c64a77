#pragma once
// Base64 (the standard alphabet with padding) through OpenSSL.
#include <optional>
#include <string>
#include <string_view>

namespace Halix {

std::string Base64Encode(std::string_view Bytes);
// Line breaks and other white space between the characters are skipped; any other character
// outside the alphabet, or a broken padding, gives std::nullopt.
std::optional<std::string> Base64Decode(std::string_view Text);

} // namespace Halix
