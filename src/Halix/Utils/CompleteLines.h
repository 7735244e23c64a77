#pragma once
// Reads a file that another program is still writing (a game log) line by line from an offset:
// only lines whose line feed has been written are taken, so a half-written last line stays for
// the next read. The caller keeps the offset and adds Consumed to it.
//
// Any thread; the file is opened, read and closed per call.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Halix {

struct TCompleteLines {
    std::vector<std::string> Lines; // without "\n" and a trailing "\r"
    uint64_t Consumed = 0;          // bytes of the file the lines took, line feeds included
};

// The complete lines from Offset, reading at most MaxBytes. A line longer than MaxBytes cannot
// ever complete within the bound: its first MaxBytes are taken as a line of their own, so that
// a reader never stalls on it. A missing file, or one shorter than Offset, gives nothing.
TCompleteLines ReadCompleteLines(const std::filesystem::path& File, uint64_t Offset, uint64_t MaxBytes);

} // namespace Halix
