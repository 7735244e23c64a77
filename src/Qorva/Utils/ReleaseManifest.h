#pragma once
// The release manifest of one release of a project on the release servers ("releasemanifest"):
// a folder tree whose files carry the release number they last changed in and their size.
// Integers are u32 little-endian:
//
//   0     16 bytes header (not read)
//   16    D, then D folders of 5 × u32: NameIndex, SubDirectoriesStartIndex, SubDirectoriesCount,
//         FilesStartIndex, FilesCount (folder 0 is the root)
//         F, then F files of 44 bytes: NameIndex, Version, 16-byte MD5 of the content (all zero
//         when not given), 4 bytes, Size, 12 bytes
//         S, 4 bytes, then S zero-terminated UTF-8 strings (the names)
//
// The manifest comes from the network: every count, index and range is checked against the data
// before use, a folder reached twice (a cycle, or one shared by two parents) or a file listed by
// two folders is refused (either would multiply the list), and a
// name that could not be a single path part (empty, ".", "..", "/", "\", ",", control bytes) is
// refused; all of these raise EReleaseManifestError. Immutable once built: any thread may read.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

// A malformed manifest; the message says what is wrong.
class EReleaseManifestError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TDirectoryEntry {
    uint32_t NameIndex = 0;
    uint32_t SubDirectoriesStartIndex = 0;
    uint32_t SubDirectoriesCount = 0;
    uint32_t FilesStartIndex = 0;
    uint32_t FilesCount = 0;
};

struct TFileEntry {
    uint32_t NameIndex = 0;
    uint32_t Version = 0; // the release number the file belongs to
    std::array<uint8_t, 16> Digest{};
    uint32_t Size = 0; // of the content (inflated)

    // Lower-case hex MD5 of the content; empty when the manifest gives none (all zero).
    std::string DigestHex() const;
};

// One file of the release with its folder path, as ToPackageManifest lists it.
struct TManifestFile {
    std::string Path; // "DATA/a.bin": folders and name joined by "/", no leading "/" for an unnamed root
    TFileEntry Entry;
};

class TReleaseManifest {
  public:
    // Parses the whole manifest. Throws EReleaseManifestError.
    explicit TReleaseManifest(std::string_view Data);

    const std::vector<TDirectoryEntry>& DirectoryEntries() const { return FDirectoryEntries; }
    const std::vector<TFileEntry>& FileEntries() const { return FFileEntries; }
    const std::vector<std::string>& Strings() const { return FStrings; }

    // Every file reachable from folder 0, depth-first: a folder's own files in entry order, then
    // each of its sub-folders in entry order. Empty when there are no folders.
    const std::vector<TManifestFile>& Files() const { return FFiles; }

    // One line per file of Files():
    // "/projects/" + Identifier + "/releases/" + VersionStr(Version) + "/files/" + Path +
    // ".compressed,BIN_0x,0," + Size + ",0"
    std::vector<std::string> ToPackageManifest(std::string_view Identifier) const;

    // The release number as a dotted version: its four bytes, most significant first
    // (398 -> "0.0.1.142"); any negative number (−1: nothing installed) gives "[REPAIR]".
    static std::string VersionStr(int64_t Release);
    // The reverse: one to four dotted decimal parts 0...255 read as base-256 digits, most
    // significant first ("0.0.1.142" -> 398, "1.142" -> 398); "[REPAIR]" -> −1; nullopt for
    // anything else.
    static std::optional<int64_t> ReleaseNumber(std::string_view Version);

    // Longest file path (folders and name) a manifest may hold; longer ones are refused.
    static constexpr size_t MaxPathLength = 1024;

  private:
    std::vector<TDirectoryEntry> FDirectoryEntries;
    std::vector<TFileEntry> FFileEntries;
    std::vector<std::string> FStrings;
    std::vector<TManifestFile> FFiles;
};

} // namespace Qorva
