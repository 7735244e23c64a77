#pragma once
// The file version stored in the version resource of a Windows executable (PE file), read
// without Windows: the game's version is the version of its "League of Legends.exe", and on
// Linux that file is only data to us. Any bytes are safe input: a file that is not a PE image,
// is cut short or lies about its sizes simply has no version.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Halix {

struct TFileVersion {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
    // "Major.Minor.Release.Build"
    std::string Text() const;
    bool operator==(const TFileVersion&) const = default;
};

// The fixed file version of a PE image held in memory.
std::optional<TFileVersion> ReadPEFileVersion(std::string_view Image);
// The same, reading only the parts of the file it needs.
std::optional<TFileVersion> ReadPEFileVersionOfFile(const std::filesystem::path& FileName);
// "8.5.220.3190", or empty when the file is missing or has no version resource.
std::string FileVersionText(const std::filesystem::path& FileName);

} // namespace Halix
