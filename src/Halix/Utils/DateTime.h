#pragma once
// The one date-time type and its conversions. A TDateTime is a wall-clock reading without a
// time zone, to the millisecond (like a calendar entry): whether it holds local time or UTC is
// the caller's knowledge, and the conversions below are the only way between the two.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Halix {

struct TDateTime {
    // Milliseconds since 1970-01-01 00:00:00.000 of the same (unnamed) clock.
    int64_t Ms = 0;

    auto operator<=>(const TDateTime&) const = default;
    TDateTime operator+(std::chrono::milliseconds D) const { return {Ms + D.count()}; }
    TDateTime operator-(std::chrono::milliseconds D) const { return {Ms - D.count()}; }
    std::chrono::milliseconds operator-(const TDateTime& Other) const
    {
        return std::chrono::milliseconds(Ms - Other.Ms);
    }
};

struct TDateParts {
    int32_t Year = 1970, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TDateTime Now();    // local wall clock
TDateTime NowUtc(); // UTC wall clock
TDateTime LocalToUtc(TDateTime Local);
TDateTime UtcToLocal(TDateTime Utc);

// Unix times are UTC; these treat the TDateTime as a UTC reading.
int64_t ToUnixMs(TDateTime Utc);
TDateTime FromUnixMs(int64_t Ms);
int64_t ToUnixSeconds(TDateTime Utc);
TDateTime FromUnixSeconds(int64_t Seconds);

TDateParts DecodeDateTime(TDateTime Value);
// Fields out of range are normalised the way a calendar would (month 13 is January next year).
TDateTime EncodeDateTime(const TDateParts& Parts);
TDateTime EncodeDate(int32_t Year, int32_t Month, int32_t Day);
TDateTime DateOf(TDateTime Value); // midnight of the same day

// Days since 1899-12-30 with the time as the fraction: the classic desktop date-time number,
// found in old files and databases.
double ToDayNumber(TDateTime Value);
TDateTime FromDayNumber(double Days);

// Formats with the classic patterns: yyyy yy mm m dd d hh h nn n ss s zzz, text in double or
// single quotes copied as is, anything else copied.
// Example: FormatDateTime("yyyy-mm-dd hh-nn-ss-zzz", Now()).
std::string FormatDateTime(std::string_view Pattern, TDateTime Value);

// The settings and metadata text form "yyyy-mm-dd hh:nn:ss.zzz", which ParseDateTime reads back
// (it also takes "yyyy-mm-dd", "yyyy-mm-ddThh:nn:ss" and an optional ".zzz"; a trailing "Z"
// is ignored).
std::string DateTimeToText(TDateTime Value);
std::optional<TDateTime> ParseDateTime(std::string_view Text);

} // namespace Halix
