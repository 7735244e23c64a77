#pragma once
// Text helpers shared by every unit. Text is UTF-8; comparisons "without regard to case"
// fold ASCII letters only, as file names, keys and protocol words need.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Halix {

std::string Trim(std::string_view S);
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);
std::string LowerCase(std::string_view S);
std::string UpperCase(std::string_view S);
// Lower case for the scripts player names are written in (Latin with its European and
// Vietnamese extensions, Greek, Cyrillic), the same on every machine (no locale, no Turkish
// dotless-i rule). Scripts without case are kept as they are.
std::string FoldNameCase(std::string_view S);
bool SameText(std::string_view A, std::string_view B);
bool StartsText(std::string_view Prefix, std::string_view S); // case-insensitive
bool EndsText(std::string_view Suffix, std::string_view S);   // case-insensitive
bool ContainsText(std::string_view S, std::string_view Part); // case-insensitive
std::string ReplaceAll(std::string_view S, std::string_view From, std::string_view To);
std::vector<std::string> Split(std::string_view S, char Delimiter);
std::string Join(const std::vector<std::string>& Items, std::string_view Delimiter);

// Whole-text integer parsing; nullopt for empty text, trailing junk or overflow.
std::optional<int64_t> ParseInt64(std::string_view S);
std::optional<int32_t> ParseInt32(std::string_view S);
int64_t StrToInt64Def(std::string_view S, int64_t Default);
int32_t StrToIntDef(std::string_view S, int32_t Default);

// Splits at CR LF, LF or CR; a final line break does not make an extra empty line.
std::vector<std::string> SplitLines(std::string_view Text);

// UTF-16 (host order code units) <-> UTF-8; invalid sequences become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view S);
std::u16string Utf8ToUtf16(std::string_view S);
// Bytes of a text file to UTF-8: a byte-order mark (UTF-8, UTF-16 LE/BE) decides the
// encoding and is dropped; without one, valid UTF-8 is kept and anything else is read as
// Windows-1252, the usual code page of the files the program meets.
std::string DecodeTextBytes(std::string_view Bytes);

} // namespace Halix
