#pragma once
// Whole-file reads and writes, renames in one step, and the small file-system helpers. Outside
// input never makes these throw: they report failure.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Halix {

// The file's bytes, or nullopt when it cannot be read (or is no regular file).
std::optional<std::string> ReadFileBytes(const std::filesystem::path& FileName);
// The file as UTF-8 text (byte-order mark honoured), or nullopt when it cannot be read.
std::optional<std::string> ReadTextFile(const std::filesystem::path& FileName);
// Writes Bytes beside the file, flushes it to disk and renames it over the file, so that a
// crash at any moment leaves either the old or the new complete file. False on failure
// (the old file is then untouched).
bool WriteFileAtomically(const std::filesystem::path& FileName, std::string_view Bytes);
// Removes what an interrupted WriteFileAtomically of FileName left beside it: files of exactly
// its temporary naming whose writing process has ended. Returns how many went.
size_t RemoveStaleTemporaryFiles(const std::filesystem::path& FileName);
// Appends Bytes to the file (created when missing). False on failure.
bool AppendToFile(const std::filesystem::path& FileName, std::string_view Bytes);

// Renames From over To in one step (readers see the old or the new file, never a mix) and
// flushes the folder so that the rename survives a power cut. False with a message on failure.
bool ReplaceFileAtomically(const std::filesystem::path& From, const std::filesystem::path& To,
                           std::string* Error = nullptr);
// Renames From to To in one step unless To exists (then nothing happens and Error says so),
// and flushes the folder. For a finished file that must not replace one that appeared meanwhile.
bool MoveFileNoReplace(const std::filesystem::path& From, const std::filesystem::path& To,
                       std::string* Error = nullptr);

// True when the name is not empty and something exists under it.
bool FileExists(const std::filesystem::path& FileName);
// Lower-case hex MD5 of a file's bytes; empty when the file cannot be read.
std::string FileMD5(const std::filesystem::path& FileName);
// Lower-case hex SHA-256 of a file's bytes; empty when the file cannot be read.
std::string FileSHA256(const std::filesystem::path& FileName);
// Lower-case hex MD5 of Bytes.
std::string BytesMD5(std::string_view Bytes);
// −1 when the file cannot be read.
int64_t FileSize(const std::filesystem::path& FileName);
// Creates Folder and its parents when missing; true when the folder exists afterwards.
bool ForceDirectories(const std::filesystem::path& Folder);
// Deletes a file or a whole folder, ignoring every error.
void DeleteQuietly(const std::filesystem::path& Path);

// Joins a folder that ends with a separator (or not) and a name.
std::string IncludeTrailingSeparator(std::string_view Folder);

} // namespace Halix
