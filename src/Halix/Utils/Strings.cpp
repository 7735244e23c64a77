#include "Halix/Utils/Strings.h"

#include <algorithm>
#include <charconv>

namespace Halix {

namespace {
bool IsSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == '\v';
}
char Lower(char C)
{
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}
char Upper(char C)
{
    return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}

void AppendUtf8(std::string& Out, uint32_t Cp)
{
    if (Cp < 0x80) {
        Out += static_cast<char>(Cp);
    } else if (Cp < 0x800) {
        Out += static_cast<char>(0xC0 | (Cp >> 6));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else if (Cp < 0x10000) {
        Out += static_cast<char>(0xE0 | (Cp >> 12));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Cp >> 18));
        Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    }
}

// Decodes one UTF-8 code point at S[I]; returns false (and advances one byte) when invalid.
bool NextUtf8(std::string_view S, size_t& I, uint32_t& Cp)
{
    const auto B0 = static_cast<unsigned char>(S[I]);
    int Len = 0;
    if (B0 < 0x80) {
        Cp = B0;
        Len = 1;
    } else if ((B0 & 0xE0) == 0xC0) {
        Cp = B0 & 0x1F;
        Len = 2;
    } else if ((B0 & 0xF0) == 0xE0) {
        Cp = B0 & 0x0F;
        Len = 3;
    } else if ((B0 & 0xF8) == 0xF0) {
        Cp = B0 & 0x07;
        Len = 4;
    } else {
        ++I;
        return false;
    }
    if (I + static_cast<size_t>(Len) > S.size()) {
        ++I;
        return false;
    }
    for (int K = 1; K < Len; ++K) {
        const auto B = static_cast<unsigned char>(S[I + static_cast<size_t>(K)]);
        if ((B & 0xC0) != 0x80) {
            ++I;
            return false;
        }
        Cp = (Cp << 6) | (B & 0x3F);
    }
    static const uint32_t Min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (Cp < Min[Len] || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) {
        ++I;
        return false;
    }
    I += static_cast<size_t>(Len);
    return true;
}

bool IsValidUtf8(std::string_view S)
{
    size_t I = 0;
    uint32_t Cp = 0;
    while (I < S.size())
        if (!NextUtf8(S, I, Cp))
            return false;
    return true;
}

std::string Utf16BytesToUtf8(std::string_view Bytes, bool BigEndian)
{
    std::u16string Units;
    Units.reserve(Bytes.size() / 2);
    for (size_t I = 0; I + 1 < Bytes.size(); I += 2) {
        const auto A = static_cast<unsigned char>(Bytes[I]);
        const auto B = static_cast<unsigned char>(Bytes[I + 1]);
        Units += static_cast<char16_t>(BigEndian ? (A << 8 | B) : (B << 8 | A));
    }
    return Utf16ToUtf8(Units);
}

// Windows-1252 bytes 0x80-0x9F; the rest of the upper half equals Latin-1.
constexpr char16_t Cp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                     0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
} // namespace

std::string TrimLeft(std::string_view S)
{
    size_t B = 0;
    while (B < S.size() && IsSpace(S[B]))
        ++B;
    return std::string(S.substr(B));
}

std::string TrimRight(std::string_view S)
{
    size_t E = S.size();
    while (E > 0 && IsSpace(S[E - 1]))
        --E;
    return std::string(S.substr(0, E));
}

std::string Trim(std::string_view S)
{
    return TrimLeft(TrimRight(S));
}

std::string LowerCase(std::string_view S)
{
    std::string R(S);
    std::transform(R.begin(), R.end(), R.begin(), Lower);
    return R;
}

namespace {

// Lower case of one UTF-16 code unit (see FoldNameCase).
char16_t LowerUnit(char16_t C)
{
    auto EvenUpper = [C](char16_t First, char16_t Last) {
        return C >= First && C <= Last && (C - First) % 2 == 0;
    };
    if (C < 0x80)
        return (C >= u'A' && C <= u'Z') ? static_cast<char16_t>(C + 32) : C;
    if (C >= 0xC0 && C <= 0xDE && C != 0xD7)
        return static_cast<char16_t>(C + 32);
    if (C == 0x130)
        return u'i';
    if (C == 0x178)
        return 0xFF;
    if (EvenUpper(0x100, 0x136) || EvenUpper(0x14A, 0x176) || EvenUpper(0x139, 0x147) ||
        EvenUpper(0x179, 0x17D) || C == 0x1A0 || C == 0x1AF || EvenUpper(0x460, 0x480) ||
        EvenUpper(0x48A, 0x4BE) || EvenUpper(0x4C1, 0x4CD) || EvenUpper(0x4D0, 0x52E) ||
        EvenUpper(0x1E00, 0x1E94) || EvenUpper(0x1EA0, 0x1EFE))
        return static_cast<char16_t>(C + 1);
    if (C == 0x386)
        return 0x3AC;
    if (C >= 0x388 && C <= 0x38A)
        return static_cast<char16_t>(C + 37);
    if (C == 0x38C)
        return 0x3CC;
    if (C == 0x38E || C == 0x38F)
        return static_cast<char16_t>(C + 63);
    if ((C >= 0x391 && C <= 0x3A1) || (C >= 0x3A3 && C <= 0x3AB))
        return static_cast<char16_t>(C + 32);
    if (C >= 0x400 && C <= 0x40F)
        return static_cast<char16_t>(C + 80);
    if (C >= 0x410 && C <= 0x42F)
        return static_cast<char16_t>(C + 32);
    if (C == 0x4C0)
        return 0x4CF;
    return C;
}

} // namespace

std::string FoldNameCase(std::string_view S)
{
    std::u16string Units = Utf8ToUtf16(S);
    for (char16_t& C : Units)
        C = LowerUnit(C);
    return Utf16ToUtf8(Units);
}

std::string UpperCase(std::string_view S)
{
    std::string R(S);
    std::transform(R.begin(), R.end(), R.begin(), Upper);
    return R;
}

bool SameText(std::string_view A, std::string_view B)
{
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) { return Lower(X) == Lower(Y); });
}

bool StartsText(std::string_view Prefix, std::string_view S)
{
    return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

bool EndsText(std::string_view Suffix, std::string_view S)
{
    return S.size() >= Suffix.size() && SameText(S.substr(S.size() - Suffix.size()), Suffix);
}

bool ContainsText(std::string_view S, std::string_view Part)
{
    return LowerCase(S).find(LowerCase(Part)) != std::string::npos;
}

std::string ReplaceAll(std::string_view S, std::string_view From, std::string_view To)
{
    if (From.empty())
        return std::string(S);
    std::string R;
    size_t Pos = 0;
    for (;;) {
        const size_t Hit = S.find(From, Pos);
        if (Hit == std::string_view::npos)
            break;
        R.append(S.substr(Pos, Hit - Pos));
        R.append(To);
        Pos = Hit + From.size();
    }
    R.append(S.substr(Pos));
    return R;
}

std::vector<std::string> Split(std::string_view S, char Delimiter)
{
    std::vector<std::string> R;
    size_t Pos = 0;
    for (;;) {
        const size_t Hit = S.find(Delimiter, Pos);
        if (Hit == std::string_view::npos) {
            R.emplace_back(S.substr(Pos));
            return R;
        }
        R.emplace_back(S.substr(Pos, Hit - Pos));
        Pos = Hit + 1;
    }
}

std::string Join(const std::vector<std::string>& Items, std::string_view Delimiter)
{
    std::string R;
    for (size_t I = 0; I < Items.size(); ++I) {
        if (I > 0)
            R.append(Delimiter);
        R.append(Items[I]);
    }
    return R;
}

std::optional<int64_t> ParseInt64(std::string_view S)
{
    if (!S.empty() && S.front() == '+')
        S.remove_prefix(1);
    int64_t V = 0;
    auto [End, Ec] = std::from_chars(S.data(), S.data() + S.size(), V);
    if (S.empty() || Ec != std::errc() || End != S.data() + S.size())
        return std::nullopt;
    return V;
}

std::optional<int32_t> ParseInt32(std::string_view S)
{
    auto V = ParseInt64(S);
    if (!V || *V < INT32_MIN || *V > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(*V);
}

int64_t StrToInt64Def(std::string_view S, int64_t Default)
{
    return ParseInt64(S).value_or(Default);
}
int32_t StrToIntDef(std::string_view S, int32_t Default)
{
    return ParseInt32(S).value_or(Default);
}

std::vector<std::string> SplitLines(std::string_view Text)
{
    std::vector<std::string> Lines;
    size_t Start = 0;
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '\r' || Text[I] == '\n') {
            Lines.emplace_back(Text.substr(Start, I - Start));
            if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n')
                ++I;
            Start = I + 1;
        }
    }
    if (Start < Text.size())
        Lines.emplace_back(Text.substr(Start));
    return Lines;
}

std::string Utf16ToUtf8(std::u16string_view S)
{
    std::string Out;
    Out.reserve(S.size());
    for (size_t I = 0; I < S.size(); ++I) {
        uint32_t Cp = S[I];
        if (Cp >= 0xD800 && Cp <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF) {
            Cp = 0x10000 + ((Cp - 0xD800) << 10) + (S[I + 1] - 0xDC00);
            ++I;
        } else if (Cp >= 0xD800 && Cp <= 0xDFFF) {
            Cp = 0xFFFD;
        }
        AppendUtf8(Out, Cp);
    }
    return Out;
}

std::u16string Utf8ToUtf16(std::string_view S)
{
    std::u16string Out;
    Out.reserve(S.size());
    size_t I = 0;
    while (I < S.size()) {
        uint32_t Cp = 0;
        if (!NextUtf8(S, I, Cp))
            Cp = 0xFFFD;
        if (Cp >= 0x10000) {
            Cp -= 0x10000;
            Out += static_cast<char16_t>(0xD800 + (Cp >> 10));
            Out += static_cast<char16_t>(0xDC00 + (Cp & 0x3FF));
        } else {
            Out += static_cast<char16_t>(Cp);
        }
    }
    return Out;
}

std::string DecodeTextBytes(std::string_view Bytes)
{
    if (Bytes.size() >= 3 && Bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return std::string(Bytes.substr(3));
    if (Bytes.size() >= 2 && Bytes.substr(0, 2) == "\xFF\xFE")
        return Utf16BytesToUtf8(Bytes.substr(2), false);
    if (Bytes.size() >= 2 && Bytes.substr(0, 2) == "\xFE\xFF")
        return Utf16BytesToUtf8(Bytes.substr(2), true);
    if (IsValidUtf8(Bytes))
        return std::string(Bytes);
    std::string Out;
    Out.reserve(Bytes.size() + Bytes.size() / 4);
    for (const char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        AppendUtf8(Out, B >= 0x80 && B < 0xA0 ? Cp1252High[B - 0x80] : B);
    }
    return Out;
}

} // namespace Halix
