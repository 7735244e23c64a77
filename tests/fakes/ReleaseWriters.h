#pragma once
// Writers of the release servers' and the installed game's files, for tests: release manifests,
// archive pairs (".raf" + ".raf.dat") and the ".compressed" files a release serves. The readers
// are Qorva's TReleaseManifest and TRAFFile; these writers are their independent counterparts.
#include "Qorva/Utils/ReleaseManifest.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Fakes {

// One file of a release: its path ("DATA/Characters/Annie/Annie.skn"), the release number it
// belongs to (last changed in) and its content.
struct TReleaseFile {
    std::string Path;
    uint32_t Version = 0;
    std::string Content;
};

// A manifest of Files: the folder tree of their paths (folders and files in the order of first
// appearance), each file's Version, content size and MD5 (unless WithDigests is false).
std::string WriteReleaseManifest(const std::vector<TReleaseFile>& Files, bool WithDigests = true);
// A manifest of exactly these records, for hand-made (also broken) manifests.
std::string WriteRawReleaseManifest(const std::vector<Qorva::TDirectoryEntry>& Directories,
                                    const std::vector<Qorva::TFileEntry>& Files,
                                    const std::vector<std::string>& Strings);

// The lines TReleaseManifest::ToPackageManifest gives for a manifest written from Files (in the
// same depth-first order), built here independently of the reader.
std::vector<std::string> PackageLines(std::string_view Identifier, const std::vector<TReleaseFile>& Files);

// The ".compressed" file a release serves for Content: a zlib stream.
std::string CompressedFile(std::string_view Content);

enum class TRAFCompression { Zlib, Gzip, Raw };

struct TRAFItem {
    std::string Path;
    std::string Content;
    TRAFCompression Compression = TRAFCompression::Zlib;
};

// Writes IndexFile and IndexFile + ".dat" (folders made). The entries are written in the reverse
// order of their paths, so an entry's path is found only through its index.
void WriteRAFPair(const std::filesystem::path& IndexFile, const std::vector<TRAFItem>& Items);

// Lower-case hex MD5 of Content (what a manifest's digest says, in TFileEntry::DigestHex form).
std::string Md5Hex(std::string_view Content);

// Little-endian u32 at Offset of Bytes (grown when needed), for damaging files in tests.
void PutU32(std::string& Bytes, size_t Offset, uint32_t Value);

} // namespace Fakes
