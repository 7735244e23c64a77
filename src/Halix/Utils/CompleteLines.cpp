#include "Halix/Utils/CompleteLines.h"

#include <algorithm>
#include <fstream>

namespace Halix {

TCompleteLines ReadCompleteLines(const std::filesystem::path& File, uint64_t Offset, uint64_t MaxBytes)
{
    TCompleteLines Result;
    if (MaxBytes == 0)
        return Result;
    std::error_code Error;
    const uintmax_t Size = std::filesystem::file_size(File, Error);
    if (Error || Size <= Offset)
        return Result;
    std::ifstream In(File, std::ios::binary);
    if (!In)
        return Result;
    const uint64_t Wanted = std::min<uint64_t>(Size - Offset, MaxBytes);
    std::string Buffer(static_cast<size_t>(Wanted), '\0');
    In.seekg(static_cast<std::streamoff>(Offset));
    In.read(Buffer.data(), static_cast<std::streamsize>(Wanted));
    Buffer.resize(static_cast<size_t>(In.gcount()));

    size_t Start = 0;
    for (size_t Feed = Buffer.find('\n'); Feed != std::string::npos; Feed = Buffer.find('\n', Start)) {
        std::string Line = Buffer.substr(Start, Feed - Start);
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        Result.Lines.push_back(std::move(Line));
        Start = Feed + 1;
    }
    if (Start == 0 && Buffer.size() == MaxBytes) {
        Result.Lines.push_back(std::move(Buffer));
        Start = static_cast<size_t>(MaxBytes);
    }
    Result.Consumed = Start;
    return Result;
}

} // namespace Halix
