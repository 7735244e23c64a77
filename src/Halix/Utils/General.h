#pragma once
// Small program-wide helpers: the process's command line and its switches, version comparison,
// inflating zlib/gzip data, file hashes and the "m:ss" time texts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Halix {

// ---- Command line ----

// Stores the process's arguments (argv[0], the executable path, included). Called once by main().
void SetCommandLine(int Argc, const char* const* Argv);
void SetCommandLine(std::vector<std::string> Args);
const std::vector<std::string>& CommandLineArgs();
// The arguments joined by single spaces, as the log and the "--type=" check see them.
std::string RawCommandLine();
// The first argument after the executable path, or empty.
std::string FirstArgument();
// True when any argument, the executable path included, equals Switch exactly (case-sensitive).
bool HasSwitch(std::string_view Switch);

// ---- Versions ----

// −1, 0 or 1. Each version is split at "."; of the first Depth parts (all when Depth < 0) only
// the digits are kept and compared as numbers, part by part; a missing part counts as 0, so
// "5.9" equals "5.9.0".
int32_t CompareVersions(std::string_view A, std::string_view B, int32_t Depth = -1);
// Pads a dotted version with ".0" until it has four parts ("5.9.0" -> "5.9.0.0").
std::string PadVersion(std::string_view Version);

// ---- Data ----

// Inflates a zlib- or gzip-wrapped deflate stream (the wrapper is detected from the data).
// nullopt when the data is not such a stream, is truncated, or would inflate past MaxOutput.
std::optional<std::string> DecompressStream(std::string_view Source, size_t MaxOutput = size_t(1) << 31);

// ---- Texts ----

// Seconds as "m:ss" (minutes unbounded: 3725 -> "62:05"); negative values get a leading "-".
std::string FormatMinSec(int64_t Seconds);
// "m:ss" (or a plain number of seconds) back to seconds; 0 for anything else.
int64_t ParseMinSec(std::string_view Text);
// Value with Digits decimals and the decimal separator of the user's locale.
std::string FormatFloatLocale(double Value, int32_t Digits);
// Index of the largest element (the first of equal ones); −1 for an empty list.
int32_t MaxIndex(const std::vector<int64_t>& Values);

} // namespace Halix
