#include "Halix/Utils/Files.h"

#include "Halix/Utils/Strings.h"

#include <fstream>

namespace Halix {

namespace fs = std::filesystem;

std::optional<std::string> ReadFileBytes(const fs::path& FileName)
{
    // A folder opens like a file here and reports a size no allocation survives.
    std::error_code Error;
    if (!fs::is_regular_file(FileName, Error))
        return std::nullopt;
    std::ifstream In(FileName, std::ios::binary);
    if (!In)
        return std::nullopt;
    std::string Data;
    In.seekg(0, std::ios::end);
    const auto Size = In.tellg();
    if (Size > 0) {
        Data.resize(static_cast<size_t>(Size));
        In.seekg(0);
        In.read(Data.data(), Size);
        Data.resize(static_cast<size_t>(In.gcount()));
    }
    if (In.bad())
        return std::nullopt;
    return Data;
}

std::optional<std::string> ReadTextFile(const fs::path& FileName)
{
    auto Bytes = ReadFileBytes(FileName);
    if (!Bytes)
        return std::nullopt;
    return DecodeTextBytes(*Bytes);
}

std::string IncludeTrailingSeparator(std::string_view Folder)
{
    std::string R(Folder);
    if (R.empty() || R.back() != static_cast<char>(fs::path::preferred_separator))
        R += static_cast<char>(fs::path::preferred_separator);
    return R;
}

} // namespace Halix
