#pragma once
// What identifies one version of a file cheaply, without reading it: used to reuse a parsed copy
// of a small file (the settings) for as long as nobody has changed or replaced the file.
#include <cstdint>
#include <filesystem>

namespace Halix {

struct TFileStamp {
    bool Exists = false;
    uint64_t Size = 0;
    // Nanoseconds since 1970-01-01 UTC (the system clock's epoch), as fine as the file system
    // keeps them: many take the time from a coarse clock that ticks every few milliseconds.
    int64_t ModifiedNs = 0; // contents changed
    int64_t ChangedNs = 0;  // contents or status changed (a rename moves it too)
    uint64_t Device = 0;
    uint64_t Inode = 0; // an atomic replace gives the name a new inode

    bool operator==(const TFileStamp&) const = default;
};

// The stamp of the file as it is now; Exists false when it is missing or cannot be queried.
TFileStamp FileStampOf(const std::filesystem::path& FileName);

} // namespace Halix
