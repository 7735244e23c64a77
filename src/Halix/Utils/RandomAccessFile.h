#pragma once
// A file read and written at explicit positions (pread/pwrite), so that several threads can read
// one open file at once without sharing a file position, plus the few steps an atomic replace
// needs (flush to disk, rename over, flush the folder). Nothing here throws: failures are
// reported by the return value and the message of LastError().
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace Halix {

class TRandomAccessFile {
  public:
    enum class TMode { Read, ReadWrite, Create }; // Create truncates or makes a new file

    TRandomAccessFile() = default;
    ~TRandomAccessFile();
    TRandomAccessFile(const TRandomAccessFile&) = delete;
    TRandomAccessFile& operator=(const TRandomAccessFile&) = delete;

    bool Open(const std::filesystem::path& FileName, TMode Mode);
    void Close();
    bool IsOpen() const { return FHandle >= 0; }

    // Size now (another writer may grow it); -1 on failure.
    int64_t Size() const;
    // Reads exactly Length bytes at Offset; false when fewer are there. Thread-safe.
    bool ReadAt(int64_t Offset, void* Buffer, size_t Length) const;
    bool WriteAt(int64_t Offset, std::string_view Bytes);
    bool Truncate(int64_t Size);
    // Data (not necessarily the file's times) reaches the disk.
    bool Sync();

    const std::string& LastError() const { return FLastError; }

  private:
    intptr_t FHandle = -1;
    mutable std::string FLastError;
};

} // namespace Halix
