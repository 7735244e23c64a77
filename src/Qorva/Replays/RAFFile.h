#pragma once
// One of the installed game's archive pairs: the index "<name>.raf" and its data file
// "<name>.raf.dat". Integers are u32 little-endian:
//
//   0           magic 0x18BE0EF0
//   4           Version, 8 ManagerIndex, 12 FileOffset, 16 PathOffset
//   FileOffset  N, then N entries of 4 × u32: path hash (not read), Offset and Size in the data
//               file, Index into the path list
//   PathOffset  u32 byte size and u32 count (not read), then N pairs (offset relative to
//               PathOffset, length with the closing zero byte), then the ASCII strings
//
// An entry's bytes are a zlib or gzip stream, inflated on the way out; an entry whose bytes do
// not start with such a header is stored raw and copied as it is. A damaged stream is an error,
// never handed out as raw bytes.
//
// The files come from outside the program: the index is read whole (at most MaxIndexSize) and
// every count, offset, length and index is checked against it; an entry's range is checked
// against the data file when it is read. GetFile streams through fixed-size buffers, so memory
// does not grow with the entry (and no temporary file is needed).
//
// Threads: LoadFromFile once, then GetFile from any number of threads at once (positioned reads).
#include "Halix/Utils/RandomAccessFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Qorva {

// A malformed archive or a damaged entry.
class ERAFError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// The index does not start with the magic: not an archive index at all.
class ERAFMagicError : public ERAFError {
  public:
    using ERAFError::ERAFError;
};
// A file of the pair cannot be opened or read; FileName() names it.
class ERAFAccessError : public ERAFError {
  public:
    ERAFAccessError(const std::string& Message, std::filesystem::path FileName)
        : ERAFError(Message), FFileName(std::move(FileName))
    {
    }
    const std::filesystem::path& FileName() const { return FFileName; }

  private:
    std::filesystem::path FFileName;
};

struct TRAFEntry {
    uint32_t Offset = 0; // in the data file
    uint32_t Size = 0;   // stored bytes
    uint32_t Index = 0;  // into PathList (checked on load)
};

class TRAFFile {
  public:
    // Receives an entry's content block by block; a block is valid only during the call.
    using TSink = std::function<void(std::string_view Block)>;

    static constexpr uint32_t Magic = 0x18BE0EF0;
    // Index files larger than this are refused (real ones are well below a megabyte).
    static constexpr int64_t MaxIndexSize = int64_t(64) << 20;

    TRAFFile();
    ~TRAFFile();
    TRAFFile(const TRAFFile&) = delete;
    TRAFFile& operator=(const TRAFFile&) = delete;

    // Reads the index FileName and opens FileName + ".dat" for reading. GameVersion becomes the
    // name of the folder that holds FileName. Throws ERAFMagicError, ERAFAccessError (a file of
    // the pair cannot be opened or read) or ERAFError (a malformed index).
    void LoadFromFile(const std::filesystem::path& FileName);

    // The content of the first entry whose path equals FileName exactly (case-sensitive), handed
    // to Sink in blocks. False, and Sink never called, when no entry has that path. Throws
    // ERAFError when the entry's range lies outside the data file, its stream is damaged or
    // truncated, or the content would exceed MaxSize (Sink may have received a part by then);
    // ERAFAccessError when the data file cannot be read.
    bool GetFile(std::string_view FileName, const TSink& Sink, uint64_t MaxSize = UINT64_MAX) const;
    // The same into memory; nullopt when no entry has that path.
    std::optional<std::string> GetFile(std::string_view FileName, uint64_t MaxSize) const;

    bool Contains(std::string_view FileName) const;
    // The path of an entry of FileList.
    const std::string& EntryPath(const TRAFEntry& Entry) const { return FPathList[Entry.Index]; }

    uint32_t Version() const { return FVersion; }
    uint32_t ManagerIndex() const { return FManagerIndex; }
    uint32_t FileOffset() const { return FFileOffset; }
    uint32_t PathOffset() const { return FPathOffset; }
    const std::vector<TRAFEntry>& FileList() const { return FFileList; }
    const std::vector<std::string>& PathList() const { return FPathList; }
    // The name of the folder that holds the index, e.g. "0.0.0.25".
    const std::string& GameVersion() const { return FGameVersion; }
    const std::filesystem::path& DataFileName() const { return FDataFileName; }

  private:
    void Stream(const TRAFEntry& Entry, const TSink& Sink, uint64_t MaxSize) const;

    Halix::TRandomAccessFile FData;
    std::filesystem::path FDataFileName;
    uint32_t FVersion = 0;
    uint32_t FManagerIndex = 0;
    uint32_t FFileOffset = 0;
    uint32_t FPathOffset = 0;
    std::vector<TRAFEntry> FFileList;
    std::vector<std::string> FPathList;
    std::string FGameVersion;
    // Path -> position in FFileList of the first entry with that path.
    std::unordered_map<std::string, size_t> FFirstEntry;
};

} // namespace Qorva
