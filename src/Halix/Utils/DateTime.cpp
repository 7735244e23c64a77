#include "Halix/Utils/DateTime.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace Halix {

namespace {

using namespace std::chrono;

constexpr int64_t MsPerDay = 86'400'000;
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t DayNumberEpochOffset = 25569;

int64_t FloorDiv(int64_t A, int64_t B)
{
    return A / B - ((A % B != 0) && ((A < 0) != (B < 0)));
}

int64_t SystemNowMs()
{
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Offset of local time from UTC, in seconds, at the given UTC instant.
int64_t LocalOffsetAt(int64_t UtcSeconds)
{
    const time_t T = static_cast<time_t>(UtcSeconds);
    struct tm Local {};
    localtime_r(&T, &Local);
    return Local.tm_gmtoff;
}

} // namespace

TDateTime NowUtc()
{
    return {SystemNowMs()};
}

TDateTime Now()
{
    return UtcToLocal(NowUtc());
}

TDateTime UtcToLocal(TDateTime Utc)
{
    return {Utc.Ms + LocalOffsetAt(FloorDiv(Utc.Ms, 1000)) * 1000};
}

TDateTime LocalToUtc(TDateTime Local)
{
    // The offset at the instant the local reading would have if it were UTC is right except
    // near a change of offset; one correction step settles it.
    int64_t Guess = Local.Ms - LocalOffsetAt(FloorDiv(Local.Ms, 1000)) * 1000;
    Guess = Local.Ms - LocalOffsetAt(FloorDiv(Guess, 1000)) * 1000;
    return {Guess};
}

int64_t ToUnixMs(TDateTime Utc)
{
    return Utc.Ms;
}
TDateTime FromUnixMs(int64_t Ms)
{
    return {Ms};
}
int64_t ToUnixSeconds(TDateTime Utc)
{
    return FloorDiv(Utc.Ms, 1000);
}
TDateTime FromUnixSeconds(int64_t Seconds)
{
    return {Seconds * 1000};
}

TDateParts DecodeDateTime(TDateTime Value)
{
    const int64_t Days = FloorDiv(Value.Ms, MsPerDay);
    const int64_t InDay = Value.Ms - Days * MsPerDay;
    const year_month_day Ymd{sys_days{days{Days}}};
    TDateParts P;
    P.Year = static_cast<int>(Ymd.year());
    P.Month = static_cast<int32_t>(static_cast<unsigned>(Ymd.month()));
    P.Day = static_cast<int32_t>(static_cast<unsigned>(Ymd.day()));
    P.Hour = static_cast<int32_t>(InDay / 3'600'000);
    P.Minute = static_cast<int32_t>(InDay / 60'000 % 60);
    P.Second = static_cast<int32_t>(InDay / 1000 % 60);
    P.Millisecond = static_cast<int32_t>(InDay % 1000);
    return P;
}

TDateTime EncodeDateTime(const TDateParts& P)
{
    const int64_t MonthIndex = static_cast<int64_t>(P.Year) * 12 + (P.Month - 1);
    const int32_t Year = static_cast<int32_t>(FloorDiv(MonthIndex, 12));
    const unsigned Month = static_cast<unsigned>(MonthIndex - static_cast<int64_t>(Year) * 12 + 1);
    const sys_days First{year_month_day{year{Year}, month{Month}, day{1}}};
    const int64_t Days = First.time_since_epoch().count() + (P.Day - 1);
    return {Days * MsPerDay + static_cast<int64_t>(P.Hour) * 3'600'000 +
            static_cast<int64_t>(P.Minute) * 60'000 + static_cast<int64_t>(P.Second) * 1000 + P.Millisecond};
}

TDateTime EncodeDate(int32_t Year, int32_t Month, int32_t Day)
{
    return EncodeDateTime({Year, Month, Day, 0, 0, 0, 0});
}

TDateTime DateOf(TDateTime Value)
{
    return {FloorDiv(Value.Ms, MsPerDay) * MsPerDay};
}

double ToDayNumber(TDateTime Value)
{
    return static_cast<double>(Value.Ms) / static_cast<double>(MsPerDay) + DayNumberEpochOffset;
}

TDateTime FromDayNumber(double Days)
{
    return {static_cast<int64_t>(std::llround((Days - DayNumberEpochOffset) * MsPerDay))};
}

std::string FormatDateTime(std::string_view Pattern, TDateTime Value)
{
    const TDateParts P = DecodeDateTime(Value);
    std::string Out;
    auto Pad = [&Out](int64_t N, int Width) {
        std::string S = std::to_string(N);
        if (static_cast<int>(S.size()) < Width)
            Out.append(static_cast<size_t>(Width) - S.size(), '0');
        Out += S;
    };
    auto Starts = [&](size_t I, std::string_view Token) {
        if (Pattern.size() - I < Token.size())
            return false;
        for (size_t K = 0; K < Token.size(); ++K)
            if (std::tolower(static_cast<unsigned char>(Pattern[I + K])) != Token[K])
                return false;
        return true;
    };
    size_t I = 0;
    while (I < Pattern.size()) {
        const char C = Pattern[I];
        if (C == '"' || C == '\'') {
            const size_t Close = Pattern.find(C, I + 1);
            const size_t End = Close == std::string_view::npos ? Pattern.size() : Close;
            Out.append(Pattern.substr(I + 1, End - I - 1));
            I = End == Pattern.size() ? End : End + 1;
        } else if (Starts(I, "yyyy")) {
            Pad(P.Year, 4);
            I += 4;
        } else if (Starts(I, "yy")) {
            Pad(P.Year % 100, 2);
            I += 2;
        } else if (Starts(I, "mm")) {
            Pad(P.Month, 2);
            I += 2;
        } else if (Starts(I, "m")) {
            Pad(P.Month, 1);
            I += 1;
        } else if (Starts(I, "dd")) {
            Pad(P.Day, 2);
            I += 2;
        } else if (Starts(I, "d")) {
            Pad(P.Day, 1);
            I += 1;
        } else if (Starts(I, "hh")) {
            Pad(P.Hour, 2);
            I += 2;
        } else if (Starts(I, "h")) {
            Pad(P.Hour, 1);
            I += 1;
        } else if (Starts(I, "nn")) {
            Pad(P.Minute, 2);
            I += 2;
        } else if (Starts(I, "n")) {
            Pad(P.Minute, 1);
            I += 1;
        } else if (Starts(I, "ss")) {
            Pad(P.Second, 2);
            I += 2;
        } else if (Starts(I, "s")) {
            Pad(P.Second, 1);
            I += 1;
        } else if (Starts(I, "zzz")) {
            Pad(P.Millisecond, 3);
            I += 3;
        } else {
            Out += C;
            I += 1;
        }
    }
    return Out;
}

std::string DateTimeToText(TDateTime Value)
{
    return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Value);
}

std::optional<TDateTime> ParseDateTime(std::string_view Text)
{
    // Accepted: yyyy-mm-dd[( |T)hh:nn[:ss[.zzz]]][Z]
    size_t Pos = 0;
    auto Number = [&](size_t Digits, int32_t& Out) {
        if (Text.size() - Pos < Digits)
            return false;
        auto [End, Ec] = std::from_chars(Text.data() + Pos, Text.data() + Pos + Digits, Out);
        if (Ec != std::errc() || End != Text.data() + Pos + Digits)
            return false;
        Pos += Digits;
        return true;
    };
    auto Expect = [&](char C) {
        if (Pos < Text.size() && Text[Pos] == C) {
            ++Pos;
            return true;
        }
        return false;
    };
    TDateParts P;
    if (!Number(4, P.Year) || !Expect('-') || !Number(2, P.Month) || !Expect('-') || !Number(2, P.Day))
        return std::nullopt;
    if (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == 'T')) {
        ++Pos;
        if (!Number(2, P.Hour) || !Expect(':') || !Number(2, P.Minute))
            return std::nullopt;
        if (Expect(':')) {
            if (!Number(2, P.Second))
                return std::nullopt;
            if (Expect('.') && !Number(3, P.Millisecond))
                return std::nullopt;
        }
    }
    Expect('Z');
    if (Pos != Text.size() || P.Month < 1 || P.Month > 12 || P.Day < 1 || P.Day > 31 || P.Hour > 23 ||
        P.Minute > 59 || P.Second > 59)
        return std::nullopt;
    return EncodeDateTime(P);
}

} // namespace Halix
