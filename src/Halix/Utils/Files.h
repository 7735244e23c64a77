#pragma once
// Whole-file reads and writes. Outside input never makes these throw: they report failure.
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

// Joins a folder that ends with a separator (or not) and a name.
std::string IncludeTrailingSeparator(std::string_view Folder);

} // namespace Halix
