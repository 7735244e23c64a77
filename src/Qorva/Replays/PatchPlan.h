#pragma once
// What the replay-client patcher decides before it touches a file: release numbers and their
// dotted versions, the client version table (target release, locale releases), the package
// lines of a release, the change list between two releases, and which interrupted patch is
// finished first. Pure functions and values; any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

// A patch that cannot go on; Message is what the user reads (after "Patch error: ").
class TPatchError : public std::runtime_error {
  public:
    enum class TKind { Other, Download, CannotAccess, NoSpace, InvalidArchive, OutsideFolder };
    TPatchError(TKind Kind, const std::string& Message) : std::runtime_error(Message), FKind(Kind) {}
    TKind Kind() const { return FKind; }

  private:
    TKind FKind;
};

// ---- Loose files and hidden entries ----

// A path that is also written to the replay client folder as a loose file.
bool ShouldExtract(std::string_view Path);
// The hidden names inside an archive: "X" (removed) and "Y" (extracted sound bank) + the path
// without its first character.
std::string HiddenName(std::string_view Path, char Mark);
bool IsHiddenName(std::string_view Name); // starts with "X" or "Y" where a path cannot

// ---- Package lists ----

// One line of a release's package list:
// "/projects/<id>/releases/<version>/files/<path>.compressed,BIN_0x,0,<size>,0[,AME]"
struct TPackageEntry {
    std::string Path;    // "DATA/a.bin"
    std::string Version; // "0.0.1.142"
    int64_t Size = 0;
    bool Additional = false; // the line ended with ",AME"
    std::string Md5;         // lower-case hex; empty when the list gives none
};
// nullopt for a line that is not of that form, whose size is not a number, or whose path
// would leave the replay client folder.
std::optional<TPackageEntry> ParsePackageLine(std::string_view Line);
// The entries of a release manifest (the files of Manifest, with their digests).
class TReleaseManifest;
std::vector<TPackageEntry> PackageEntries(const TReleaseManifest& Manifest);

// The additional entries of a release of a project (the resource "additional_manifest_entries":
// blocks of "versions: n, m", "identifier: <project>", package lines up to an empty line).
std::vector<std::string> AdditionalManifestEntries(std::string_view ResourceText, int64_t Release,
                                                   std::string_view Identifier);

// ---- Change list ----

struct TChangeInfo {
    std::string FileName;
    int64_t Size = 0;
    bool Present = false;
    std::string Md5;
};
// Release version -> the changes stored in that version's archive.
using TChangeList = std::map<std::string, std::vector<TChangeInfo>>;
// The changes that turn a client of the old list into one of the new list (every file of the
// new list when Repair).
TChangeList BuildChangeList(const std::vector<TPackageEntry>& Old, const std::vector<TPackageEntry>& New,
                            bool Repair);
// Sum of the sizes of the present changes in KB, and the number of changes.
int64_t PlannedKilobytes(const TChangeList& Changes);
size_t ChangeCount(const TChangeList& Changes);

// ---- Client version table ----

// The program's client version list: a header "Version", "proj", a column per locale,
// "timestamp"; then one line per game version, newest first.
class TClientVersions {
  public:
    explicit TClientVersions(const std::vector<std::string>& Lines);

    // The release of "lol_game_client" for a game version: the newest line walked down while
    // the next line's version is not older than Version. TPatchError when that line gives none.
    int64_t ReleaseOf(const std::string& Version) const;
    // The game version of the oldest line whose release is still at least Release; empty
    // when none is.
    std::string VersionForRelease(int64_t Release) const;
    bool KnowsLocale(const std::string& Locale) const;
    // The release of a locale project for a client release: -1 for -1; the nearest known one
    // at or below it. TPatchError "Invalid locale: " / "Invalid game version: ".
    int64_t LocaleRelease(const std::string& Locale, int64_t ClientRelease) const;

  private:
    struct TLine {
        std::string Version;
        int64_t Proj = -1;
    };
    std::vector<TLine> FLines;
    std::map<std::string, std::map<int64_t, int64_t>> FLocales; // locale -> client -> locale release
};

// ---- Interrupted patches ----

struct TPatchStep {
    int64_t From = -1;
    int64_t To = -1;
};
// The patches that bring a client whose "version.txt" holds VersionText to Target: one from
// the current release, or, for an interrupted patch ("T,S") that is neither resumed nor
// reverted by it, first the end of that patch towards the nearer of S and T. Text that is no
// release (damaged) counts as nothing installed (-1).
std::vector<TPatchStep> PlanPatches(std::string_view VersionText, int64_t Target);

} // namespace Qorva
