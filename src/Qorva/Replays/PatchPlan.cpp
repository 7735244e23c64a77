/*
 * Turns the raw inputs of a replay-client patch into decisions without touching any file: which
 * archive paths also become loose files, the marked names inside archives, the parsed lines of a
 * release's package list, and the per-version change list between two lists. TClientVersions reads
 * the client version table once and then answers release lookups for game versions and locales,
 * throwing TPatchError where the table has no answer. PlanPatches reads the text of "version.txt"
 * and returns the ordered patches to run, so that an interrupted patch is completed or undone
 * before the move to the target.
 */
#include "Qorva/Replays/PatchPlan.h"

#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ZipFileHelper.h"
#include "Qorva/Utils/LoLTables.h"
#include "Qorva/Utils/ReleaseManifest.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace Qorva {

// Root files (no '/') are always extracted. Other paths are extracted only under one of the listed
// prefixes, matched case-sensitively, which is why both "DATA/Menu/" and "Data/Menu/" appear.
bool ShouldExtract(std::string_view Path)
{
    static constexpr std::string_view Prefixes[] = {"DATA/CFG/defaults", "DATA/Globals/",
                                                    "DATA/Menu/",        "DATA/Shaders/",
                                                    "Data/Menu/",        "DATA/Images/SplashScreen.dds",
                                                    "LEVELS/",           "LeagueofLegends.app/"};
    if (Path.find('/') == std::string_view::npos)
        return true;
    return std::any_of(std::begin(Prefixes), std::end(Prefixes),
                       [Path](std::string_view Prefix) { return Path.starts_with(Prefix); });
}

// Swaps the first character for Mark: "DATA/a.bin" with 'X' gives "XATA/a.bin". An empty path
// stays empty rather than becoming a lone mark.
std::string HiddenName(std::string_view Path, char Mark)
{
    return Path.empty() ? std::string() : std::string(1, Mark) + std::string(Path.substr(1));
}

bool IsHiddenName(std::string_view Name)
{
    // Paths begin with an upper-case folder ("DATA/", "LEVELS/") or a file of the root; the
    // marks replace the first character, so only "X..."/"Y..." names are candidates.
    return !Name.empty() && (Name[0] == 'X' || Name[0] == 'Y');
}

// ---- Package lists ----

std::optional<TPackageEntry> ParsePackageLine(std::string_view Line)
{
    // Each offset is checked against the marker lengths (10 for "/releases/", 7 for "/files/"), so
    // markers that are out of order or overlap give no entry instead of a bad substring.
    const size_t Releases = Line.find("/releases/");
    const size_t Files = Line.find("/files/");
    const size_t Compressed = Line.find(".compressed,");
    if (Releases == std::string_view::npos || Files == std::string_view::npos ||
        Compressed == std::string_view::npos || Files < Releases + 10 || Compressed < Files + 7)
        return std::nullopt;
    TPackageEntry Entry;
    Entry.Version = std::string(Line.substr(Releases + 10, Files - Releases - 10));
    Entry.Path = std::string(Line.substr(Files + 7, Compressed - Files - 7));
    // Fields[0] is ".compressed", so the size sits in Fields[3] (1234 above), and anything after
    // Fields[4] is optional.
    const auto Fields = Halix::Split(Line.substr(Compressed), ',');
    // A version that is no release number, or a path the helper refuses as an entry name, drops
    // the whole line.
    if (Fields.size() < 5 || !TReleaseManifest::ReleaseNumber(Entry.Version) ||
        !Halix::IsSafeEntryName(Entry.Path))
        return std::nullopt;
    const auto Size = Halix::ParseInt64(Halix::Trim(Fields[3]));
    if (!Size || *Size < 0)
        return std::nullopt;
    Entry.Size = *Size;
    // Optional fields may come in any order: "AME" marks an additional entry, a 32-digit hex field
    // becomes the lower-cased Md5, and any other field is ignored.
    for (size_t I = 5; I < Fields.size(); ++I) {
        const std::string Field = Halix::Trim(Fields[I]);
        if (Field == "AME")
            Entry.Additional = true;
        else if (Field.size() == 32 && Field.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
            Entry.Md5 = Halix::LowerCase(Field);
    }
    return Entry;
}

// Manifest files are never additional. Their release numbers are turned into dotted versions so
// that they compare with parsed package lines.
std::vector<TPackageEntry> PackageEntries(const TReleaseManifest& Manifest)
{
    std::vector<TPackageEntry> Result;
    Result.reserve(Manifest.Files().size());
    for (const auto& File : Manifest.Files()) {
        // The reader refuses names that are not single path parts, so paths stay inside.
        Result.push_back({File.Path, TReleaseManifest::VersionStr(File.Entry.Version), File.Entry.Size, false,
                          File.Entry.DigestHex()});
    }
    return Result;
}

std::vector<std::string> AdditionalManifestEntries(std::string_view ResourceText, int64_t Release,
                                                   std::string_view Identifier)
{
    std::vector<std::string> Result;
    const auto Lines = Halix::SplitLines(ResourceText);
    // A block counts only when a "versions: " line is directly followed by an "identifier: " line.
    // Its package lines run up to the first blank line.
    for (size_t I = 0; I < Lines.size(); ++I) {
        if (!Lines[I].starts_with("versions: ") || I + 1 >= Lines.size() ||
            !Lines[I + 1].starts_with("identifier: "))
            continue;
        bool Listed = false;
        // With "versions: 5, 7" and Release 7 the block is listed. Items that are not numbers
        // never match.
        for (const auto& Item : Halix::Split(Lines[I].substr(10), ','))
            Listed = Listed || Halix::ParseInt64(Halix::Trim(Item)) == Release;
        const bool Ours = Halix::Trim(Lines[I + 1].substr(12)) == Identifier;
        size_t J = I + 2;
        for (; J < Lines.size() && !Halix::Trim(Lines[J]).empty(); ++J)
            if (Listed && Ours)
                Result.push_back(Halix::Trim(Lines[J]) + ",AME");
        I = J;
    }
    return Result;
}

// ---- Change list ----

TChangeList BuildChangeList(const std::vector<TPackageEntry>& Old, const std::vector<TPackageEntry>& New,
                            bool Repair)
{
    // When Old holds a path twice, the later entry wins.
    std::map<std::string, const TPackageEntry*> OldByPath;
    for (const auto& Entry : Old)
        OldByPath[Entry.Path] = &Entry;
    TChangeList Changes;
    std::set<std::string> NewPaths;
    for (const auto& Entry : New) {
        NewPaths.insert(Entry.Path);
        const auto Found = OldByPath.find(Entry.Path);
        // Repair, a new path or an additional entry always writes the file from the new version's
        // archive. Erasing the path from OldByPath means a repeat of it later in New is treated as
        // new too.
        if (Repair || Found == OldByPath.end() || Entry.Additional) {
            Changes[Entry.Version].push_back({Entry.Path, Entry.Size, true, Entry.Md5});
            if (Found != OldByPath.end())
                OldByPath.erase(Found);
        } else if (Found->second->Version != Entry.Version) {
            Changes[Entry.Version].push_back({Entry.Path, Entry.Size, true, Entry.Md5});
            Changes[Found->second->Version].push_back({Entry.Path, 0, false, {}});
        }
    }
    // Old paths missing from New become absent entries under their old version. Example: Old a@1,
    // b@1 and New a@2, c@2 give "2": a and c present, and "1": a and b absent.
    for (const auto& [Path, Entry] : OldByPath)
        if (!NewPaths.contains(Path))
            Changes[Entry->Version].push_back({Path, Entry->Size, false, {}});
    return Changes;
}

int64_t PlannedKilobytes(const TChangeList& Changes)
{
    int64_t Bytes = 0;
    for (const auto& [Version, List] : Changes)
        for (const auto& Change : List)
            if (Change.Present)
                Bytes += Change.Size;
    // Integer division truncates, so 1500 present bytes count as 1 KB; absent entries add nothing.
    return Bytes / 1024;
}

// Counts absent entries as well as present ones.
size_t ChangeCount(const TChangeList& Changes)
{
    size_t Count = 0;
    for (const auto& [Version, List] : Changes)
        Count += List.size();
    return Count;
}

// ---- Client version table ----

namespace {

int64_t NumberOr(std::string_view Text, int64_t Default)
{
    return Halix::ParseInt64(Halix::Trim(Text)).value_or(Default);
}

} // namespace

TClientVersions::TClientVersions(const std::vector<std::string>& Lines)
{
    // An empty list leaves the table empty: ReleaseOf then throws, and VersionForRelease returns
    // an empty string.
    if (Lines.empty())
        return;
    const auto Header = Halix::Split(Lines[0], ',');
    for (size_t L = 1; L < Lines.size(); ++L) {
        if (Halix::Trim(Lines[L]).empty())
            continue;
        const auto Fields = Halix::Split(Lines[L], ',');
        // A missing or non-numeric "proj" still keeps the line, with release -1, so that ReleaseOf
        // can report that version as one that cannot be installed.
        const int64_t Proj = Fields.size() > 1 ? NumberOr(Fields[1], -1) : -1;
        FLines.push_back({Halix::Trim(Fields[0]), Proj});
        // Locale columns sit between "proj" and "timestamp".
        for (size_t C = 2; C + 1 < Header.size() && C < Fields.size(); ++C) {
            const std::string Locale = Halix::Trim(Header[C]);
            auto& Map = FLocales[Locale];
            // A cell is stored only when both the line's release and the cell are numbers. Other
            // cells leave gaps that the lookup steps over.
            const int64_t Release = NumberOr(Fields[C], -1);
            if (Proj >= 0 && Release >= 0)
                Map[Proj] = Release;
        }
    }
    // Registers every locale column even when no line gave it a value, so KnowsLocale accepts it
    // and LocaleRelease fails with "Invalid game version" rather than "Invalid locale". With the
    // header "Version,proj,en_US,timestamp", only en_US is a column.
    for (size_t C = 2; C + 1 < Header.size(); ++C)
        FLocales[Halix::Trim(Header[C])];
}

int64_t TClientVersions::ReleaseOf(const std::string& Version) const
{
    if (FLines.empty())
        throw TPatchError(TPatchError::TKind::Other, "The client version list is empty");
    size_t I = 0;
    // With lines "8.5.1", "8.4.1", "8.3.1" and Version "8.4.1", the walk stops on "8.4.1". A
    // Version newer than every line stays on the first line; one older than all of them reaches
    // the last.
    while (I + 1 < FLines.size() && CompareClientVersions(Version, FLines[I + 1].Version) <= 0)
        ++I;
    if (FLines[I].Proj < 0)
        throw TPatchError(TPatchError::TKind::Other,
                          "The release of game version " + FLines[I].Version +
                              " is not in the client version list, so that version cannot be installed");
    return FLines[I].Proj;
}

std::string TClientVersions::VersionForRelease(int64_t Release) const
{
    // A Release above the newest line's gives that newest version, not an empty string. Only an
    // empty table yields an empty string.
    if (FLines.empty() || FLines[0].Proj < Release)
        return FLines.empty() ? std::string() : FLines[0].Version;
    size_t I = 0;
    // With releases 300, 250, 200: Release 250 stops on the second line, and 260 stays on the
    // first. A line whose release is -1 also ends the walk.
    while (I + 1 < FLines.size() && FLines[I + 1].Proj >= Release)
        ++I;
    return FLines[I].Version;
}

bool TClientVersions::KnowsLocale(const std::string& Locale) const
{
    return FLocales.contains(Locale);
}

int64_t TClientVersions::LocaleRelease(const std::string& Locale, int64_t ClientRelease) const
{
    if (ClientRelease == -1)
        return -1;
    const auto Found = FLocales.find(Locale);
    if (Found == FLocales.end())
        throw TPatchError(TPatchError::TKind::Other, "Invalid locale: " + Locale);
    // A client release above the newest line's is clamped to it.
    const int64_t Newest = FLines.empty() ? ClientRelease : FLines[0].Proj;
    const auto& Map = Found->second;
    // The nearest known release at or below the start (the table is sparse).
    const int64_t Start = std::min(ClientRelease, Newest);
    // upper_bound gives the first key above Start, so its predecessor is the largest known client
    // release at or below it: with keys 100 and 200, a Start of 150 maps to 100's locale release.
    const auto Entry = Map.upper_bound(Start);
    // A Start of 24 or less, a nearest key below 25, or no key at or below Start all fall through
    // to the error.
    if (Start > 24 && Entry != Map.begin() && std::prev(Entry)->first >= 25)
        return std::prev(Entry)->second;
    throw TPatchError(TPatchError::TKind::Other, "Invalid game version: " + std::to_string(ClientRelease));
}

// ---- Interrupted patches ----

std::vector<TPatchStep> PlanPatches(std::string_view VersionText, int64_t Target)
{
    const auto Fields = Halix::Split(Halix::Trim(VersionText), ',');
    const auto Number = [](std::string_view Text) { return Halix::ParseInt64(Halix::Trim(Text)); };
    // A "T,S" text is an interrupted patch from S to T.
    if (Fields.size() == 2 && Number(Fields[0]) && Number(Fields[1])) {
        const int64_t T = *Number(Fields[0]);
        const int64_t S = *Number(Fields[1]);
        // When Target is the patch's own target, the patch runs again from its source. When Target
        // is its source, the patch is undone from T.
        if (T == Target)
            return {{S, Target}};
        if (S == Target)
            return {{T, Target}};
        // Finish the interrupted patch towards whichever end is nearer, then go on from there.
        if (std::llabs(S - Target) < std::llabs(T - Target))
            return {{T, S}, {S, Target}};
        return {{S, T}, {T, Target}};
    }
    // A single number is the current release. Anything else, including damaged or empty text,
    // plans from -1 (nothing installed).
    if (Fields.size() == 1)
        if (const auto Current = Number(Fields[0]))
            return {{*Current, Target}};
    return {{-1, Target}};
}

} // namespace Qorva
