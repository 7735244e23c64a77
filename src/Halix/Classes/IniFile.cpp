/*
 * Keeps an INI file as its raw lines plus an index of sections and entries, so that an edit
 * changes only the lines it touches and the file keeps its comments, order, line ends and
 * encoding. Reads go through Current, which reuses the cached parse while the file's stamp is
 * unchanged and the cached copy is settled, and otherwise reloads it. Writes go through Update,
 * which holds FSyncSection, applies a change to a copy of the current parse, hands the serialized
 * bytes to WriteFileAtomically and caches a fresh parse of those bytes. Section and key lookups
 * trim blanks, compare with SameText and take the first match. Lists are stored as one quoted,
 * delimited value.
 */
#include "Halix/Classes/IniFile.h"

#include "Halix/Utils/FileStamp.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/TextLines.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace Halix {

namespace {

// How the file was stored, so that Serialize writes it back the same way; for the UTF-16 forms,
// Lines hold the decoded text.
enum class TEncoding { Bytes, Utf8Bom, Utf16LE, Utf16BE };

// Line indexes TParsed::Lines, so inserting or erasing lines makes it stale until Index runs again
// on a new parse.
struct TEntry {
    std::string Key;
    std::string Value; // trimmed, as stored
    size_t Line = 0;
};

// Line to End spans the header and everything up to the next header, including comments and blank
// lines; the last section's End is the number of lines.
struct TSection {
    std::string Name;
    size_t Line = 0; // the header
    size_t End = 0;  // one past the section's last line
    std::vector<TEntry> Entries;
};

// Only spaces and tabs are trimmed.
std::string_view TrimView(std::string_view S)
{
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
        S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t'))
        S.remove_suffix(1);
    return S;
}

} // namespace

struct TIniFile::TParsed {
    TFileStamp Stamp;
    // File times come from a coarse clock: a file changed again within the same tick keeps its
    // stamp when its size and inode stay too. A copy is trusted only once the file's last change
    // lay well in the past when it was read (the "racily clean" rule of version control tools).
    bool Settled = false;
    bool Unreadable = false; // exists but could not be read: writes must not replace it
    TEncoding Encoding = TEncoding::Bytes;
    std::vector<TTextLine> Lines;
    std::vector<TSection> Sections;
};

namespace {

using TParsed = TIniFile::TParsed;

// Rebuilds Sections from Lines and skips blank lines and lines starting with ';'. Sections with
// the same name each get their own record, but lookups only ever reach the first one.
void Index(TParsed& P)
{
    P.Sections.clear();
    TSection* Current = nullptr;
    for (size_t I = 0; I < P.Lines.size(); ++I) {
        const std::string_view T = TrimView(P.Lines[I].Text);
        if (T.empty() || T.front() == ';')
            continue;
        if (T.front() == '[') {
            // A header without ']' takes the rest of the line as its name, so "[Main" gives
            // "Main". For "[Ab]", Close is 3 and the length is Close - 1 = 2, which gives "Ab".
            const size_t Close = T.find(']');
            std::string Name(
                TrimView(T.substr(1, Close == std::string_view::npos ? std::string_view::npos : Close - 1)));
            if (Current)
                Current->End = I;
            // End starts at the end of the file and is cut back when the next header is found;
            // Current is taken after push_back because push_back may move the earlier records.
            P.Sections.push_back({std::move(Name), I, P.Lines.size(), {}});
            Current = &P.Sections.back();
            continue;
        }
        const size_t Eq = T.find('=');
        if (Eq == std::string_view::npos || !Current)
            continue; // garbage, or a key before any section: neither is readable
        // Only the first '=' splits the line, so "a = b=c" has the key "a" and the value "b=c".
        const std::string_view Key = TrimView(T.substr(0, Eq));
        if (Key.empty())
            continue;
        Current->Entries.push_back({std::string(Key), std::string(TrimView(T.substr(Eq + 1))), I});
    }
}

// A UTF-8 BOM is dropped and its bytes are kept as they are. UTF-16 input, marker included, goes
// through DecodeTextBytes. Input without a marker stays raw, and DecodeValue deals with it when a
// value is read.
TParsed Parse(std::string_view Bytes)
{
    TParsed P;
    std::string Decoded;
    if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        P.Encoding = TEncoding::Utf8Bom;
        Bytes.remove_prefix(3);
    } else if (Bytes.substr(0, 2) == "\xFF\xFE" || Bytes.substr(0, 2) == "\xFE\xFF") {
        P.Encoding = Bytes[0] == '\xFF' ? TEncoding::Utf16LE : TEncoding::Utf16BE;
        Decoded = DecodeTextBytes(Bytes);
        Bytes = Decoded;
    }
    P.Lines = SplitLinesKeepingEnds(Bytes);
    Index(P);
    return P;
}

// UTF-16 output splits each code unit into two bytes: 'A' (0x0041) becomes 41 00 in little-endian
// and 00 41 in big-endian.
std::string Serialize(const TParsed& P)
{
    const std::string Text = JoinLines(P.Lines);
    switch (P.Encoding) {
    case TEncoding::Bytes:
        return Text;
    case TEncoding::Utf8Bom:
        return std::string("\xEF\xBB\xBF").append(Text);
    case TEncoding::Utf16LE:
    case TEncoding::Utf16BE: {
        const bool Le = P.Encoding == TEncoding::Utf16LE;
        std::string Out = Le ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t C : Utf8ToUtf16(Text)) {
            const char Lo = static_cast<char>(C & 0xFF), Hi = static_cast<char>(C >> 8);
            Out += Le ? Lo : Hi;
            Out += Le ? Hi : Lo;
        }
        return Out;
    }
    }
    // Reached only by a value outside the four enumerators.
    return Text;
}

const TSection* FindSection(const TParsed& P, std::string_view Section)
{
    const std::string_view Name = TrimView(Section);
    for (const auto& S : P.Sections)
        if (SameText(S.Name, Name))
            return &S;
    return nullptr;
}

// Only the first matching section is searched, so a key that exists only in a later duplicate
// section is not found.
const TEntry* FindEntry(const TParsed& P, std::string_view Section, std::string_view Ident)
{
    const TSection* S = FindSection(P, Section);
    if (!S)
        return nullptr;
    const std::string_view Key = TrimView(Ident);
    for (const auto& E : S->Entries)
        if (SameText(E.Key, Key))
            return &E;
    return nullptr;
}

// Old files were written in the system code page; what the program reads is UTF-8.
std::string DecodeValue(const std::string& Value)
{
    // A value made only of ASCII bytes reads the same either way and is returned as stored.
    for (const char C : Value)
        if (static_cast<unsigned char>(C) >= 0x80) {
            // The leading space keeps a value that starts like a byte-order mark from losing it.
            std::string Decoded = DecodeTextBytes(" " + Value);
            return Decoded.substr(1);
        }
    return Value;
}

// If the previous line has no line end (the file's last line without a newline), it gets one so
// the new text does not join it. The inserted line also gets a line end.
void InsertLine(TParsed& P, size_t At, std::string Text)
{
    const std::string Eol = DominantLineEnd(P.Lines);
    if (At > 0 && P.Lines[At - 1].Eol.empty())
        P.Lines[At - 1].Eol = Eol;
    P.Lines.insert(P.Lines.begin() + static_cast<std::ptrdiff_t>(At), TTextLine{std::move(Text), Eol});
}

// Stores the value; false when the file already holds exactly that.
bool SetValue(TParsed& P, std::string_view Section, std::string_view Ident, std::string_view Value)
{
    const std::string_view Key = TrimView(Ident);
    // An existing key keeps its spelling, but its whole line is rewritten, so "Name = x" becomes
    // "Name=y". When the stored trimmed value already matches, nothing is written.
    if (const TEntry* E = FindEntry(P, Section, Ident)) {
        if (E->Value == Value)
            return false;
        P.Lines[E->Line].Text = E->Key + "=" + std::string(Value);
        return true;
    }
    const std::string Line = std::string(Key) + "=" + std::string(Value);
    if (const TSection* S = FindSection(P, Section)) {
        const size_t At = S->Entries.empty() ? S->Line + 1 : S->Entries.back().Line + 1;
        InsertLine(P, At, Line);
        return true;
    }
    // A missing section is appended at the end of the file, followed by its first key.
    InsertLine(P, P.Lines.size(), std::string("[").append(TrimView(Section)).append("]"));
    InsertLine(P, P.Lines.size(), Line);
    return true;
}

// A ']' would cut the name short when the file is read back; a line break would split the header.
bool ValidSectionName(std::string_view Section)
{
    const std::string_view S = TrimView(Section);
    return !S.empty() && S.find_first_of("]\r\n") == std::string_view::npos;
}

// '=' would split the key; a leading '[' would be read as a header and a leading ';' as a comment.
bool ValidKeyName(std::string_view Ident)
{
    const std::string_view K = TrimView(Ident);
    return !K.empty() && K.find_first_of("=\r\n") == std::string_view::npos && K.front() != '[' &&
           K.front() != ';';
}

// Each CR and each LF becomes a space: a value never adds lines to the file.
std::string LineBreaksToSpaces(std::string_view Text)
{
    std::string R(Text);
    for (char& C : R)
        if (C == '\r' || C == '\n')
            C = ' ';
    return R;
}

// Trims, replaces line breaks with spaces, then trims again: "  x\n" becomes "x\n", then "x ",
// then "x".
std::string OneLine(std::string_view Value)
{
    return std::string(TrimView(LineBreaksToSpaces(TrimView(Value))));
}

// The one form in which a list item is stored, looked up and removed: as given, except that
// line breaks are spaces (the list is one line of the file).
std::string DelimitedItem(std::string_view Item)
{
    return LineBreaksToSpaces(Item);
}

bool IsBlank(char C)
{
    return C == ' ' || C == '\t';
}

// Generous for network file systems; a copy that is not settled costs a re-read of a small file.
constexpr int64_t SettleMarginNs = 1'000'000'000;

// Settled means both file times lie more than one second before now. A file changed 0.5 s before
// the read stays unsettled, so the next Current reloads it even if the stamp matches.
bool IsSettled(const TFileStamp& Stamp)
{
    if (!Stamp.Exists)
        return true; // a missing file cannot change unnoticed: it would appear
    const int64_t NowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return NowNs - std::max(Stamp.ModifiedNs, Stamp.ChangedNs) > SettleMarginNs;
}

// A missing file gives an empty parse, which Update can extend to create the file.
std::shared_ptr<const TParsed> Load(const std::string& FileName, const TFileStamp& Stamp)
{
    // Judged before the read, so that a change during the read leaves the copy unsettled.
    const bool Settled = IsSettled(Stamp);
    auto P = std::make_shared<TParsed>();
    if (Stamp.Exists) {
        if (auto Bytes = ReadFileBytes(FileName))
            *P = Parse(*Bytes);
        else
            P->Unreadable = true;
    }
    P->Stamp = Stamp;
    P->Settled = Settled;
    return P;
}

} // namespace

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName))
{
    // Writes killed halfway left their temporary files; nobody else will ever remove them.
    RemoveStaleTemporaryFiles(FFileName);
}

TIniFile::~TIniFile() = default;

// The stamp is taken before the cache is checked. Loading happens outside FCacheLock, so two
// threads may both load; the last one to finish replaces FCache.
std::shared_ptr<const TIniFile::TParsed> TIniFile::Current() const
{
    const TFileStamp Stamp = FileStampOf(FFileName);
    {
        std::lock_guard Lock(FCacheLock);
        if (FCache && FCache->Stamp == Stamp && FCache->Settled)
            return FCache;
    }
    auto Fresh = Load(FFileName, Stamp);
    std::lock_guard Lock(FCacheLock);
    FCache = Fresh;
    return Fresh;
}

// Returns false when the file is unreadable, the write fails or anything throws. A Change that
// returns false means there is nothing to write, and Update then returns true.
bool TIniFile::Update(const std::function<bool(TParsed&)>& Change)
{
    try {
        std::lock_guard Lock(FSyncSection);
        const auto Cur = Current();
        if (Cur->Unreadable)
            return false;
        // Readers may still hold the cached snapshot, so the change is made on a copy.
        TParsed Copy = *Cur;
        if (!Change(Copy))
            return true;
        const std::string Bytes = Serialize(Copy);
        if (!WriteFileAtomically(FFileName, Bytes))
            return false;
        auto Fresh = std::make_shared<TParsed>(Parse(Bytes));
        // The stamp is taken after the write, but the copy is marked unsettled, so the next read
        // checks the file again.
        Fresh->Stamp = FileStampOf(FFileName);
        Fresh->Settled = false; // just written: the next read checks again
        std::lock_guard CacheLock(FCacheLock);
        FCache = std::move(Fresh);
        return true;
    } catch (...) {
        // Out of memory or a conversion failure: the file stays as it was.
        return false;
    }
}

// Default is returned only when the key is absent; a key with an empty value gives "".
std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                 std::string_view Default) const
{
    const auto P = Current();
    if (const TEntry* E = FindEntry(*P, Section, Ident))
        return DecodeValue(E->Value);
    return std::string(Default);
}

bool TIniFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value)
{
    if (!ValidSectionName(Section) || !ValidKeyName(Ident))
        return false;
    const std::string Stored = OneLine(Value);
    return Update([&](TParsed& P) { return SetValue(P, Section, Ident, Stored); });
}

bool TIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const
{
    // Any integer other than zero is true; text that ParseInt64 rejects gives Default.
    const auto V = ParseInt64(ReadString(Section, Ident, ""));
    return V ? *V != 0 : Default;
}

bool TIniFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value)
{
    return WriteString(Section, Ident, Value ? "1" : "0");
}

int32_t TIniFile::ReadInteger(std::string_view Section, std::string_view Ident, int32_t Default) const
{
    return ParseInt32(ReadString(Section, Ident, "")).value_or(Default);
}

bool TIniFile::WriteInteger(std::string_view Section, std::string_view Ident, int32_t Value)
{
    return WriteString(Section, Ident, std::to_string(Value));
}

int64_t TIniFile::ReadInt64(std::string_view Section, std::string_view Ident, int64_t Default) const
{
    return ParseInt64(ReadString(Section, Ident, "")).value_or(Default);
}

bool TIniFile::WriteInt64(std::string_view Section, std::string_view Ident, int64_t Value)
{
    return WriteString(Section, Ident, std::to_string(Value));
}

// Commas become points only when there is no point, so "1,5" reads as 1.5. "1.234,5" is left alone
// and then rejected, because from_chars stops at the comma. Empty, partially parsed, infinite or
// NaN text gives Default.
double TIniFile::ReadFloat(std::string_view Section, std::string_view Ident, double Default) const
{
    std::string Text = ReadString(Section, Ident, "");
    // Files written under a locale with a decimal comma hold "1,5".
    if (Text.find('.') == std::string::npos)
        for (char& C : Text)
            if (C == ',')
                C = '.';
    double Value = 0;
    const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Text.empty() || Ec != std::errc() || End != Text.data() + Text.size() || !std::isfinite(Value))
        return Default;
    return Value;
}

bool TIniFile::WriteFloat(std::string_view Section, std::string_view Ident, double Value)
{
    char Buffer[64];
    // to_chars writes with a point, whatever the locale, and reports an error rather than
    // overflowing the 64 bytes.
    const auto [End, Ec] = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
    if (Ec != std::errc())
        return false;
    return WriteString(Section, Ident, std::string_view(Buffer, static_cast<size_t>(End - Buffer)));
}

TDateTime TIniFile::ReadDateTime(std::string_view Section, std::string_view Ident, TDateTime Default) const
{
    return ParseDateTime(ReadString(Section, Ident, "")).value_or(Default);
}

bool TIniFile::WriteDateTime(std::string_view Section, std::string_view Ident, TDateTime Value)
{
    return WriteString(Section, Ident, DateTimeToText(Value));
}

TDateTime TIniFile::ReadDate(std::string_view Section, std::string_view Ident, TDateTime Default) const
{
    const auto V = ParseDateTime(ReadString(Section, Ident, ""));
    return V ? DateOf(*V) : Default;
}

bool TIniFile::WriteDate(std::string_view Section, std::string_view Ident, TDateTime Value)
{
    // Only the date is written; ReadDate applies DateOf to whatever it reads.
    return WriteString(Section, Ident, FormatDateTime("yyyy-mm-dd", Value));
}

std::vector<std::string> TIniFile::ReadSection(std::string_view Section) const
{
    std::vector<std::string> Keys;
    const auto P = Current();
    if (const TSection* S = FindSection(*P, Section))
        for (const auto& E : S->Entries)
            Keys.push_back(E.Key);
    return Keys;
}

// A section name that appears more than once is listed once: only the record that FindSection
// returns is kept.
std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> Names;
    const auto P = Current();
    for (const auto& S : P->Sections)
        if (FindSection(*P, S.Name) == &S)
            Names.push_back(S.Name);
    return Names;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view Section) const
{
    std::vector<std::string> Lines;
    const auto P = Current();
    if (const TSection* S = FindSection(*P, Section))
        for (const auto& E : S->Entries)
            Lines.push_back(E.Key + "=" + DecodeValue(E.Value));
    return Lines;
}

bool TIniFile::SectionExists(std::string_view Section) const
{
    return FindSection(*Current(), Section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Ident) const
{
    return FindEntry(*Current(), Section, Ident) != nullptr;
}

// Removes every line with that key, but only in the first section of that name. Returns true when
// there was nothing to delete, since nothing needed writing.
bool TIniFile::DeleteKey(std::string_view Section, std::string_view Ident)
{
    return Update([&](TParsed& P) {
        const TSection* S = FindSection(P, Section);
        if (!S)
            return false;
        // Every line of that key in the section goes, so that no older duplicate resurfaces.
        std::vector<size_t> Doomed;
        for (const auto& E : S->Entries)
            if (SameText(E.Key, TrimView(Ident)))
                Doomed.push_back(E.Line);
        // Lines are erased from the last one back, so the indexes still to be erased stay valid.
        for (auto It = Doomed.rbegin(); It != Doomed.rend(); ++It)
            P.Lines.erase(P.Lines.begin() + static_cast<std::ptrdiff_t>(*It));
        return !Doomed.empty();
    });
}

// Each section with that name is removed from its header through End, including comments inside
// it. Going from the last section back keeps the earlier ranges valid.
bool TIniFile::EraseSection(std::string_view Section)
{
    return Update([&](TParsed& P) {
        bool Changed = false;
        for (auto It = P.Sections.rbegin(); It != P.Sections.rend(); ++It) {
            if (!SameText(It->Name, TrimView(Section)))
                continue;
            P.Lines.erase(P.Lines.begin() + static_cast<std::ptrdiff_t>(It->Line),
                          P.Lines.begin() + static_cast<std::ptrdiff_t>(It->End));
            Changed = true;
        }
        return Changed;
    });
}

std::string TIniFile::JoinDelimited(const std::vector<std::string>& Items, char Delimiter)
{
    // A single empty item is written as "" (two quote marks) so it reads back as one empty item;
    // an empty string would split into no items at all.
    if (Items.size() == 1 && Items[0].empty())
        return "\"\"";
    std::string R;
    for (size_t I = 0; I < Items.size(); ++I) {
        if (I > 0)
            R += Delimiter;
        const std::string& Item = Items[I];
        // Blanks at an item's ends would be trimmed off with the value's when they are the
        // list's ends, and read back as part of no item by a hand editor: quoted, they stay.
        const bool Padded = !Item.empty() && (IsBlank(Item.front()) || IsBlank(Item.back()));
        if (Item.find(Delimiter) == std::string::npos && Item.find('"') == std::string::npos && !Padded) {
            R += Item;
            continue;
        }
        // Inside quotes, each quote mark is doubled: {"a,b", "c"} with ',' becomes "a,b" in quotes
        // followed by ,c.
        R += '"';
        for (const char C : Item) {
            if (C == '"')
                R += '"';
            R += C;
        }
        R += '"';
    }
    return R;
}

// "a,,b" gives a, empty, b. Blanks outside quotes are kept, so "a, b" gives "a" and " b". Two
// quote marks in a row inside quotes give one quote mark.
std::vector<std::string> TIniFile::SplitDelimited(std::string_view Text, char Delimiter)
{
    std::vector<std::string> Items;
    size_t Pos = 0;
    while (Pos < Text.size()) {
        std::string Item;
        if (Text[Pos] == '"') {
            ++Pos;
            while (Pos < Text.size()) {
                if (Text[Pos] == '"') {
                    if (Pos + 1 < Text.size() && Text[Pos + 1] == '"') {
                        Item += '"';
                        Pos += 2;
                        continue;
                    }
                    ++Pos;
                    break;
                }
                Item += Text[Pos++];
            }
        }
        // Text after a closing quote (or an unquoted item) runs to the next delimiter.
        while (Pos < Text.size() && Text[Pos] != Delimiter)
            Item += Text[Pos++];
        Items.push_back(std::move(Item));
        if (Pos < Text.size()) { // at a delimiter
            ++Pos;
            // A delimiter at the very end adds one empty item, so "a," splits into "a" and "" and
            // not just "a".
            if (Pos == Text.size())
                Items.emplace_back();
        }
    }
    return Items;
}

std::vector<std::string> TIniFile::ReadDelimited(std::string_view Section, std::string_view Ident,
                                                 char Delimiter) const
{
    return SplitDelimited(ReadString(Section, Ident, ""), Delimiter);
}

bool TIniFile::WriteDelimited(std::string_view Section, std::string_view Ident,
                              const std::vector<std::string>& Items, char Delimiter)
{
    std::vector<std::string> Stored;
    for (const auto& Item : Items)
        Stored.push_back(DelimitedItem(Item));
    // WriteString later trims the joined value, which is why JoinDelimited quotes items that have
    // blanks at their ends.
    return WriteString(Section, Ident, JoinDelimited(Stored, Delimiter));
}

void TIniFile::AddToDelimitedSetting(std::string_view Section, std::string_view Ident, std::string_view Prop,
                                     char Delimiter)
{
    // The names are checked here because the change goes straight to SetValue and never through
    // WriteString.
    if (!ValidSectionName(Section) || !ValidKeyName(Ident))
        return;
    Update([&](TParsed& P) {
        const TEntry* E = FindEntry(P, Section, Ident);
        auto Items = SplitDelimited(E ? DecodeValue(E->Value) : std::string(), Delimiter);
        // The item is appended even if the list already holds it.
        Items.push_back(DelimitedItem(Prop));
        return SetValue(P, Section, Ident, JoinDelimited(Items, Delimiter));
    });
}

void TIniFile::RemoveFromDelimitedSetting(std::string_view Section, std::string_view Ident,
                                          std::string_view Prop, char Delimiter)
{
    Update([&](TParsed& P) {
        const TEntry* E = FindEntry(P, Section, Ident);
        if (!E)
            return false;
        auto Items = SplitDelimited(DecodeValue(E->Value), Delimiter);
        const size_t Before = Items.size();
        const std::string Wanted = DelimitedItem(Prop);
        // Every item that matches is removed. Removing the last item leaves the key in place with
        // an empty value.
        std::erase_if(Items, [&](const std::string& Item) { return SameText(Item, Wanted); });
        if (Items.size() == Before)
            return false;
        return SetValue(P, Section, Ident, JoinDelimited(Items, Delimiter));
    });
}

bool TIniFile::ContainedInDelimitedSetting(std::string_view Section, std::string_view Ident,
                                           std::string_view Prop, char Delimiter) const
{
    const std::string Wanted = DelimitedItem(Prop);
    for (const auto& Item : ReadDelimited(Section, Ident, Delimiter))
        if (SameText(Item, Wanted))
            return true;
    return false;
}

// One character per bit: '1' sets the bit and any other character clears it. Bits beyond the text
// keep their values, and characters beyond Bits are ignored; "101" read into five bits changes
// only the first three.
void TIniFile::ReadBits(std::string_view Section, std::string_view Ident, std::string_view Default,
                        std::vector<bool>& Bits) const
{
    const std::string Text = ReadString(Section, Ident, Default);
    for (size_t I = 0; I < Text.size() && I < Bits.size(); ++I)
        Bits[I] = Text[I] == '1';
}

// An empty vector writes an empty value.
bool TIniFile::WriteBits(std::string_view Section, std::string_view Ident, const std::vector<bool>& Bits)
{
    std::string Text;
    Text.reserve(Bits.size());
    for (const bool B : Bits)
        Text += B ? '1' : '0';
    return WriteString(Section, Ident, Text);
}

} // namespace Halix
