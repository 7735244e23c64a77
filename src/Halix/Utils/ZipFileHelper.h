#pragma once
// A zip archive opened for reading and writing (libzip stays inside ZipFileHelper.cpp). Changes
// are collected and written by Commit, which writes the archive beside itself and renames it
// over the old one: a crash or a failed write leaves the previous archive whole.
//
// Entry names come from outside (release lists, game archives): a name that would leave the
// folder it is extracted to (absolute, "..", a drive) is refused everywhere with TZipError.
// One thread uses an archive at a time.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Halix {

class TZipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Name's place inside Folder ("\" counts as a separator), or an empty path when the name is
// empty or would lead outside Folder.
std::filesystem::path SafeEntryPath(const std::filesystem::path& Folder, std::string Name);
// True when Name can be stored and extracted without leaving the folder it is extracted to.
bool IsSafeEntryName(std::string_view Name);

class TZipFile {
  public:
    // Opens FileName; a missing or empty file is a new, empty archive. Throws TZipError when the
    // file is not an archive (or cannot be read).
    explicit TZipFile(const std::filesystem::path& FileName);
    ~TZipFile(); // discards what was not committed
    TZipFile(const TZipFile&) = delete;
    TZipFile& operator=(const TZipFile&) = delete;

    const std::filesystem::path& FileName() const { return FFileName; }
    bool Contains(std::string_view Name) const;
    std::vector<std::string> Names() const;
    // The entry's size as stored uncompressed; -1 when absent.
    int64_t EntrySize(std::string_view Name) const;

    // Adds or replaces an entry (deflate). From a file: the file must stay until Commit.
    void Add(std::string_view Name, std::string Bytes);
    void AddFile(std::string_view Name, const std::filesystem::path& Source);
    // Renames an entry to a name of the same length; TZipError "Only renaming to equal length
    // name supported" or "Zip file does not contain "<Name>"".
    void Rename(std::string_view Name, std::string_view NewName);
    void Remove(std::string_view Name);

    // The entry's bytes (at most MaxSize, else TZipError); nullopt when absent.
    std::optional<std::string> Read(std::string_view Name, int64_t MaxSize = int64_t(1) << 31) const;
    // Writes the entry to Target (whole or not at all). False when absent; TZipError on failure.
    bool ExtractTo(std::string_view Name, const std::filesystem::path& Target) const;

    // Writes the changes. An archive without entries stays as an empty file (which is how an
    // archive to be filled is marked). Throws TZipError when it cannot be written.
    void Commit();
    // Bytes added since the last Commit (callers commit early to bound memory).
    int64_t PendingBytes() const { return FPendingBytes; }

  private:
    struct TImpl;
    void Reopen();
    std::filesystem::path FFileName;
    std::unique_ptr<TImpl> FImpl;
    int64_t FPendingBytes = 0;
};

} // namespace Halix
