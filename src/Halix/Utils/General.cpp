/*
 * Implements the program-wide helpers: a mutex-guarded store of the command-line arguments that
 * the query functions read, numeric comparison and padding of dotted versions, bounded zlib/gzip
 * inflation, "m:ss" conversions and locale-aware number formatting. The arguments must be stored
 * through SetCommandLine before any reader runs, since CommandLineArgs hands out a reference
 * without taking the lock.
 */
#include "Halix/Utils/General.h"

#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"

#include <algorithm>
#include <cstdio>
#include <locale>
#include <memory>
#include <mutex>
#include <zlib.h>

namespace Halix {

namespace {

std::mutex GArgsLock;
// A function-local static is built on first use, so it exists whenever it is first called,
// whatever the order of static initialisation.
std::vector<std::string>& Args()
{
    static std::vector<std::string> Value;
    return Value;
}

// The digits of a version part as a number; parts longer than 18 digits saturate, which keeps
// the order of anything a real version holds.
uint64_t VersionPartValue(std::string_view Part)
{
    // Non-digits are skipped, so "12rc3" gives 123, and leading zeros do not count towards the
    // digit limit, so "007" gives 7.
    uint64_t Value = 0;
    int32_t Digits = 0;
    for (char C : Part) {
        if (C < '0' || C > '9')
            continue;
        if (Digits == 0 && C == '0')
            continue;
        // Eighteen digits stay below 10^18, so Value * 10 + 9 never overflows; a nineteenth digit
        // returns the maximum instead.
        if (++Digits > 18)
            return UINT64_MAX;
        Value = Value * 10 + uint64_t(C - '0');
    }
    return Value;
}

} // namespace

void SetCommandLine(int Argc, const char* const* Argv)
{
    std::vector<std::string> List;
    for (int I = 0; I < Argc; ++I)
        List.emplace_back(Argv[I] ? Argv[I] : "");
    SetCommandLine(std::move(List));
}

void SetCommandLine(std::vector<std::string> NewArgs)
{
    std::lock_guard Guard(GArgsLock);
    Args() = std::move(NewArgs);
}

const std::vector<std::string>& CommandLineArgs()
{
    // Set once by main() before any other thread exists; read freely afterwards.
    return Args();
}

std::string RawCommandLine()
{
    return Join(CommandLineArgs(), " ");
}

std::string FirstArgument()
{
    const auto& List = CommandLineArgs();
    // Index 0 is the executable path, so a list of one entry yields an empty string.
    return List.size() > 1 ? List[1] : std::string();
}

bool HasSwitch(std::string_view Switch)
{
    for (const auto& Arg : CommandLineArgs())
        if (Arg == Switch)
            return true;
    return false;
}

int32_t CompareVersions(std::string_view A, std::string_view B, int32_t Depth)
{
    const auto PartsA = Split(A, '.');
    const auto PartsB = Split(B, '.');
    // Depth 0 compares nothing and returns 0.
    size_t Count = std::max(PartsA.size(), PartsB.size());
    if (Depth >= 0)
        Count = std::min(Count, size_t(Depth));
    for (size_t I = 0; I < Count; ++I) {
        // "5.10" against "5.9.1": 5 equals 5, then 10 > 9 returns 1 before the third part is
        // reached.
        const uint64_t ValueA = I < PartsA.size() ? VersionPartValue(PartsA[I]) : 0;
        const uint64_t ValueB = I < PartsB.size() ? VersionPartValue(PartsB[I]) : 0;
        if (ValueA != ValueB)
            return ValueA > ValueB ? 1 : -1;
    }
    return 0;
}

std::string PadVersion(std::string_view Version)
{
    std::string Result(Version.empty() ? "0" : Version);
    while (std::count(Result.begin(), Result.end(), '.') < 3)
        Result += ".0";
    return Result;
}

std::optional<std::string> DecompressStream(std::string_view Source, size_t MaxOutput)
{
    z_stream Stream{};
    // 15 + 32: the largest window, zlib or gzip header detected from the data.
    if (inflateInit2(&Stream, 15 + 32) != Z_OK)
        return std::nullopt;
    // From here on inflateEnd runs on every return path.
    std::unique_ptr<z_stream, decltype(&inflateEnd)> Guard(&Stream, &inflateEnd);

    std::string Target;
    char Block[2048];
    Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Source.data()));
    // avail_in is 32 bits wide, so larger input is fed in slices of at most UINT32_MAX bytes;
    // Remaining holds what zlib has not yet been given.
    Stream.avail_in = uInt(std::min(Source.size(), size_t(UINT32_MAX)));
    size_t Remaining = Source.size() - Stream.avail_in;
    for (;;) {
        Stream.next_out = reinterpret_cast<Bytef*>(Block);
        Stream.avail_out = sizeof(Block);
        const int Result = inflate(&Stream, Z_NO_FLUSH);
        const size_t Produced = sizeof(Block) - Stream.avail_out;
        // Checked before appending, so Target never grows past MaxOutput; with 2048-byte blocks an
        // overflow shows within one block.
        if (Target.size() + Produced > MaxOutput)
            return std::nullopt;
        Target.append(Block, Produced);
        if (Result == Z_STREAM_END)
            return Target;
        // Input used up with bytes still remaining means zlib needs the next slice; next_in has
        // already advanced to where it begins.
        if (Result == Z_BUF_ERROR && Stream.avail_in == 0 && Remaining > 0) {
            const size_t Next = std::min(Remaining, size_t(UINT32_MAX));
            Stream.avail_in = uInt(Next);
            Remaining -= Next;
            continue;
        }
        if (Result != Z_OK)
            return std::nullopt; // corrupt, or truncated (Z_BUF_ERROR with no input left)
    }
}

std::string FormatMinSec(int64_t Seconds)
{
    const bool Negative = Seconds < 0;
    // Negating in uint64_t keeps INT64_MIN representable; -75 gives "-1:15".
    const uint64_t Value = Negative ? uint64_t(0) - uint64_t(Seconds) : uint64_t(Seconds);
    char Buffer[48];
    std::snprintf(Buffer, sizeof(Buffer), "%s%llu:%02llu", Negative ? "-" : "",
                  static_cast<unsigned long long>(Value / 60), static_cast<unsigned long long>(Value % 60));
    return Buffer;
}

int64_t ParseMinSec(std::string_view Text)
{
    const std::string Clean = Trim(Text);
    const auto Colon = Clean.find(':');
    if (Colon == std::string::npos)
        return std::max<int64_t>(0, StrToInt64Def(Clean, 0));
    const auto Minutes = ParseInt64(std::string_view(Clean).substr(0, Colon));
    const auto Secs = ParseInt64(std::string_view(Clean).substr(Colon + 1));
    // The minute bound keeps Minutes * 60 + 59 inside int64_t; "1:60" and "-1:05" both give 0.
    if (!Minutes || !Secs || *Minutes < 0 || *Secs < 0 || *Secs > 59 || *Minutes > INT64_MAX / 60 - 1)
        return 0;
    return *Minutes * 60 + *Secs;
}

std::string FormatFloatLocale(double Value, int32_t Digits)
{
    char Buffer[64];
    // Digits outside 0..17 is clamped.
    std::snprintf(Buffer, sizeof(Buffer), "%.*f", std::clamp(Digits, 0, 17), Value);
    std::string Result = Buffer;
    // snprintf follows the C locale; the user's separator comes from the environment's locale.
    char Separator = '.';
    try {
        // std::locale("") takes the locale named by the environment and throws when that name is
        // unknown.
        Separator = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
    } catch (const std::exception&) {
        // An unknown locale in the environment: keep the dot.
    }
    const auto Dot = Result.find('.');
    // Only the first dot is replaced; %f writes at most one.
    if (Dot != std::string::npos)
        Result[Dot] = Separator;
    return Result;
}

int32_t MaxIndex(const std::vector<int64_t>& Values)
{
    // Strict > keeps the first of equal maxima: {3, 7, 7} gives 1.
    int32_t Best = -1;
    for (size_t I = 0; I < Values.size(); ++I)
        if (Best < 0 || Values[I] > Values[size_t(Best)])
            Best = int32_t(I);
    return Best;
}

} // namespace Halix
