/*
 * Builds a replay client folder (Context.Folder) from an installed game, for a publisher (RADS)
 * install or a Garena one. Installed files go into zip archives named after their package version,
 * with loose copies where ShouldExtract asks for them, and config is copied alongside. TArchiveSet
 * opens each archive once, registers it in Context.Zips and must be committed before Zips.Save and
 * before a temporary source is deleted. The later functions maintain an existing folder: they
 * rebuild the archive list from disk, merge archives beyond forty into one, and extract or delete
 * loose files tracked in ExtractedFiles.txt. Failures surface as TPatchError with a kind.
 */
#include "Qorva/Replays/ReplayClientSetup.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Download.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ZipFileHelper.h"
#include "Qorva/Replays/RAFFile.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLSettings.h"
#include "Qorva/Utils/ReleaseManifest.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

namespace Qorva {

namespace fs = std::filesystem;
using TKind = TPatchError::TKind;

namespace {

constexpr const char* GameProject = "lol_game_client";

void WriteText(const fs::path& FileName, const std::string& Text)
{
    // A failed atomic write is reported as NoSpace, naming the target.
    if (!Halix::WriteFileAtomically(FileName, Text))
        throw TPatchError(TKind::NoSpace, FileName.string());
}

void CopyInto(const fs::path& From, const fs::path& To)
{
    Halix::ForceDirectories(To.parent_path());
    std::error_code Error;
    // Overwriting lets a rerun over a partly built folder replace old copies; the error_code form
    // turns a failure into CannotAccess naming the source.
    fs::copy_file(From, To, fs::copy_options::overwrite_existing, Error);
    if (Error)
        throw TPatchError(TKind::CannotAccess, "\"" + From.string() + "\"");
}

// Relative path with "/" separators.
std::string RelativeName(const fs::path& File, const fs::path& Base)
{
    // The replace also turns any backslash left in the name into "/", so the result can be looked
    // up in the package list's paths.
    return Halix::ReplaceAll(File.lexically_relative(Base).generic_string(), "\\", "/");
}

std::vector<fs::path> FilesBelow(const fs::path& Folder)
{
    std::vector<fs::path> Files;
    std::error_code Error;
    // An error ends the walk quietly with what was found so far.
    for (fs::recursive_directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
        if (It->is_regular_file(Error))
            Files.push_back(It->path());
    // Sorting makes archives fill in the same order on every run.
    std::sort(Files.begin(), Files.end());
    return Files;
}

// The archives of a creation, each opened once and written at the end.
class TArchiveSet {
  public:
    explicit TArchiveSet(TPatchContext& Context) : FContext(Context) {}
    Halix::TZipFile& Get(const std::string& Name)
    {
        // operator[] makes an empty slot on first use; the archive is opened only then.
        auto& Zip = FOpen[Name];
        if (!Zip) {
            const fs::path FileName = FContext.Folder / Name;
            try {
                // An existing archive that TZipFile refuses is deleted and started empty; later
                // Add calls fill it anew.
                Zip = std::make_unique<Halix::TZipFile>(FileName);
            } catch (const Halix::TZipError&) {
                Halix::Log("Replay patching: " + Name + " has to be recreated");
                Halix::DeleteQuietly(FileName);
                Zip = std::make_unique<Halix::TZipFile>(FileName);
            }
            // Every archive touched is registered, even one that gets no new entry.
            FContext.Zips.Add(Name);
        }
        return *Zip;
    }
    void AddBytes(const std::string& Name, const std::string& Path, std::string Bytes)
    {
        Halix::TZipFile& Zip = Get(Name);
        // An entry already present, for example from an earlier run, is kept and not replaced, so
        // repeated runs add nothing twice.
        if (Zip.Contains(Path))
            return;
        Zip.Add(Path, std::move(Bytes));
        // Committing once over 64 MiB is pending bounds the memory held by uncommitted entries.
        if (Zip.PendingBytes() > (int64_t(64) << 20))
            Zip.Commit();
    }
    void AddFile(const std::string& Name, const std::string& Path, const fs::path& Source)
    {
        Halix::TZipFile& Zip = Get(Name);
        if (Zip.Contains(Path))
            return;
        Zip.AddFile(Path, Source);
        Zip.Commit(); // the source may be a temporary file
    }
    void CommitAll()
    {
        for (auto& [Name, Zip] : FOpen)
            Zip->Commit();
    }

  private:
    TPatchContext& FContext;
    std::map<std::string, std::unique_ptr<Halix::TZipFile>> FOpen;
};

// A loose copy; when the source is held by another process, the archive's copy instead.
void CopyLoose(TPatchContext& Context, TArchiveSet& Archives, const std::string& Archive,
               const std::string& Path, const fs::path& Source)
{
    // When the copy fails, for example because another process holds the source, the entry is
    // extracted from the archive instead.
    const fs::path Target = LoosePath(Context.Folder, Path);
    Halix::ForceDirectories(Target.parent_path());
    std::error_code Error;
    fs::copy_file(Source, Target, fs::copy_options::overwrite_existing, Error);
    if (Error) {
        Halix::TZipFile& Zip = Archives.Get(Archive);
        // Pending entries are written first, so an entry added but not yet committed can be
        // extracted.
        if (Zip.PendingBytes() > 0)
            Zip.Commit();
        if (!Zip.ExtractTo(Path, Target))
            throw TPatchError(TKind::CannotAccess, "\"" + Source.string() + "\"");
    }
}

void CopyConfig(TPatchContext& Context, const fs::path& ConfigFolder, bool Recursive)
{
    Halix::ForceDirectories(Context.Folder / "Config");
    std::error_code Error;
    // Recursive keeps the sub-folder structure; otherwise only the top-level files are taken,
    // flattened into Config.
    if (Recursive) {
        for (const auto& File : FilesBelow(ConfigFolder))
            CopyInto(File, Context.Folder / "Config" / File.lexically_relative(ConfigFolder));
        return;
    }
    for (fs::directory_iterator It(ConfigFolder, Error), End; !Error && It != End; It.increment(Error))
        if (It->is_regular_file(Error))
            CopyInto(It->path(), Context.Folder / "Config" / It->path().filename());
}

void CopyGameConfig(TPatchContext& Context)
{
    // Runs after CopyConfig; when there is no game.cfg, nothing is copied.
    if (Halix::FileExists(Context.Folder / "Config" / "game.cfg"))
        CopyInto(Context.Folder / "Config" / "game.cfg", Context.Folder / "DATA" / "CFG" / "game.cfg");
}

// Path -> release version of the installed release's package list.
std::map<std::string, std::string> VersionsByPath(const TPackageList& List)
{
    std::map<std::string, std::string> Result;
    // emplace keeps the first version listed for a duplicated path.
    for (const auto& Entry : List.Entries)
        Result.emplace(Entry.Path, Entry.Version);
    return Result;
}

// An archive entry on its way into the client: in memory up to the size of a large file, in a
// staging file of its own above it (an entry of the installed game may inflate to any size).
struct TEntryCopy {
    // A negative limit clamps to 0, which sends the first non-empty block to a staging file.
    TEntryCopy(const fs::path& AFolder, int64_t AMemoryBytes)
        : Folder(AFolder), MemoryBytes(static_cast<size_t>(std::max<int64_t>(AMemoryBytes, 0)))
    {
    }
    // The staging file is deleted here, so whatever uses it (AddFile commits at once) must be
    // finished before the copy goes out of scope.
    ~TEntryCopy()
    {
        Out.close();
        if (!Staged.empty())
            Halix::DeleteQuietly(Staged);
    }
    TEntryCopy(const TEntryCopy&) = delete;
    TEntryCopy& operator=(const TEntryCopy&) = delete;
    void Append(std::string_view Block)
    {
        // The switch happens once. With MemoryBytes 1000 and two blocks of 600, the second block
        // makes 1200: a staging file is created, the first 600 bytes move into it and Bytes is
        // cleared, so only one of Bytes or Staged ever holds the data.
        if (Staged.empty() && Bytes.size() + Block.size() > MemoryBytes) {
            Staged = CreateStagingFile(Folder);
            Out.open(Staged, std::ios::binary | std::ios::trunc);
            // A failure here leaves the stream failed, so the checked write below reports it.
            Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
            Bytes.clear();
        }
        if (Staged.empty())
            Bytes.append(Block);
        else if (!Out.write(Block.data(), static_cast<std::streamsize>(Block.size())))
            throw TPatchError(TKind::NoSpace, Staged.string());
    }
    void Finish()
    {
        // Flushing is checked so that a full disk shows up as NoSpace before the staged file is
        // read.
        if (!Staged.empty() && !Out.flush())
            throw TPatchError(TKind::NoSpace, Staged.string());
        Out.close();
    }
    // Held by reference: the folder passed in must outlive the copy.
    const fs::path& Folder;
    size_t MemoryBytes;
    std::string Bytes;
    fs::path Staged;
    std::ofstream Out;
};

void AddInstalledArchives(TPatchContext& Context, TArchiveSet& Archives, const fs::path& FileArchives,
                          const std::map<std::string, std::string>& Versions)
{
    std::vector<fs::path> Folders;
    std::error_code Error;
    // Each sub-folder of filearchives is named by a version; its entries go into "<version>.zip".
    for (fs::directory_iterator It(FileArchives, Error), End; !Error && It != End; It.increment(Error))
        if (It->is_directory(Error))
            Folders.push_back(It->path());
    std::sort(Folders.begin(), Folders.end());
    for (const auto& Folder : Folders) {
        const std::string Version = Folder.filename().string();
        const std::string Archive = Version + ".zip";
        for (const auto& Index : FilesBelow(Folder)) {
            // Only .raf index files lying directly in the version folder are read.
            if (Index.extension() != ".raf" || Index.parent_path() != Folder)
                continue;
            TRAFFile Raf;
            // RAF failures are mapped: a bad magic gives InvalidArchive, an access failure gives
            // CannotAccess naming the file concerned, and any other failure gives InvalidArchive
            // with its message.
            try {
                Raf.LoadFromFile(Index);
            } catch (const ERAFMagicError&) {
                throw TPatchError(TKind::InvalidArchive, Index.string());
            } catch (const ERAFAccessError& Problem) {
                throw TPatchError(TKind::CannotAccess, "\"" + Problem.FileName().string() + "\"");
            } catch (const ERAFError& Problem) {
                throw TPatchError(TKind::InvalidArchive, Index.string() + ": " + Problem.what());
            }
            for (const auto& Path : Raf.PathList()) {
                // A stop returns early; the caller still commits what was added.
                if (Context.Stop.stop_requested())
                    return;
                const auto Found = Versions.find(Path);
                // Current when the package list assigns this path to this folder's version; other
                // versions' copies are stored under HiddenName(Path, 'X').
                const bool Current = Found != Versions.end() && Found->second == Version;
                const std::string Name = Current ? Path : HiddenName(Path, 'X');
                // Both names are checked: Name becomes the archive entry and Path the loose
                // target.
                if (!Halix::IsSafeEntryName(Name) || !Halix::IsSafeEntryName(Path))
                    throw TPatchError(TKind::OutsideFolder,
                                      "Refused an entry of " + Index.string() +
                                          " that leads outside the replay client folder: \"" + Path + "\"");
                // Checked before inflating, so an entry from an earlier run costs no read.
                if (Archives.Get(Archive).Contains(Name))
                    continue;
                TEntryCopy Copy(Context.Folder, Context.Server->Timings().LargeFileBytes);
                try {
                    Raf.GetFile(Path, [&Copy](std::string_view Block) { Copy.Append(Block); });
                } catch (const ERAFError& Problem) {
                    throw TPatchError(TKind::InvalidArchive, Index.string() + ": " + Problem.what());
                }
                Copy.Finish();
                // Only the current version's copy is written loose, and only where ShouldExtract
                // allows.
                if (Current && ShouldExtract(Path)) {
                    const fs::path Target = LoosePath(Context.Folder, Path);
                    Halix::ForceDirectories(Target.parent_path());
                    if (Copy.Staged.empty())
                        WriteText(Target, Copy.Bytes);
                    else
                        CopyInto(Copy.Staged, Target);
                }
                if (Copy.Staged.empty())
                    Archives.AddBytes(Archive, Name, std::move(Copy.Bytes));
                else
                    Archives.AddFile(Archive, Name, Copy.Staged); // written before the copy goes
                Context.Progress->Progress(1);
            }
        }
    }
}

} // namespace

void CreatePublisherLayout(TPatchContext& Context, const TClientVersions& Versions, const TGamePaths& Paths)
{
    Halix::Log("Replay patching: Creating directory structure (Riot)");
    const fs::path Root = Context.GameRoot;
    CopyConfig(Context, Paths.GameConfigDirectory, false);

    const fs::path Project = Root / "RADS" / "projects" / GameProject;
    // The newest release folder; an empty name or one ReleaseNumber cannot parse stops the
    // creation with Other.
    const std::string Installed = LatestVersionFolder((Project / "releases").string());
    const auto Release = TReleaseManifest::ReleaseNumber(Installed);
    if (Installed.empty() || !Release)
        throw TPatchError(TKind::Other, "The installed game holds no release in " +
                                            (Project / "releases").string() +
                                            "; repair the game's installation");
    // Path to version, taken from the package list of that release; it decides each file's
    // archive.
    const auto ByPath = VersionsByPath(Context.Server->GetPackageList(*Release, GameProject));
    Context.Progress->SetMaxProgress(0, static_cast<int64_t>(ByPath.size()));

    TArchiveSet Archives(Context);
    const fs::path Deploy = Project / "releases" / Installed / "deploy";
    // Deploy files that are in the package list go into their version's archive and also loose;
    // the others are only copied loose.
    for (const auto& File : FilesBelow(Deploy)) {
        const std::string Path = RelativeName(File, Deploy);
        const auto Found = ByPath.find(Path);
        if (Found != ByPath.end()) {
            // Added before the loose copy, so CopyLoose can fall back to extracting this entry
            // when the deploy file is held.
            Archives.AddFile(Found->second + ".zip", Path, File);
            CopyLoose(Context, Archives, Found->second + ".zip", Path, File);
        } else {
            CopyInto(File, LoosePath(Context.Folder, Path));
        }
        Context.Progress->Progress(1);
    }
    AddInstalledArchives(Context, Archives, Project / "filearchives", ByPath);
    // All archives are committed before Save, so the saved list names only written archives.
    Archives.CommitAll();
    Context.Zips.Save(Context.Folder);
    CopyGameConfig(Context);

    std::string Locale = Halix::LowerCase(GetGameLocale());
    // A known locale has its managedfiles sub-folders packed into "<locale>_<folder>.zip" under
    // "DATA/"; otherwise the en_us release is patched and en_us is recorded as the locale.
    if (Versions.KnowsLocale(Locale)) {
        const fs::path Managed = Root / "RADS" / "projects" / ("lol_game_client_" + Locale) / "managedfiles";
        if (!fs::is_directory(Managed))
            throw TPatchError(TKind::Other, "Game locales (" + Locale + ") not found");
        std::error_code Error;
        for (fs::directory_iterator It(Managed, Error), End; !Error && It != End; It.increment(Error)) {
            if (!It->is_directory(Error))
                continue;
            const std::string Archive = Locale + "_" + It->path().filename().string() + ".zip";
            for (const auto& File : FilesBelow(It->path() / "DATA"))
                Archives.AddFile(Archive, "DATA/" + RelativeName(File, It->path() / "DATA"), File);
        }
        Archives.CommitAll();
        Context.Zips.Save(Context.Folder);
    } else {
        Locale = "en_us";
        PatchProject(Context, 0, Versions.LocaleRelease("en_us", *Release), "lol_game_client_en_us");
    }
    // ExtractLooseFiles reads locale.txt back later.
    WriteText(Context.Folder / "locale.txt", Locale);
    WriteText(Context.Folder / "version.txt", std::to_string(*Release));
}

void CreateGarenaLayout(TPatchContext& Context, const TClientVersions& Versions, const TGamePaths& Paths)
{
    Halix::Log("Replay patching: Creating directory structure (Garena)");
    const fs::path Game = Context.GameRoot / "Game";
    CopyConfig(Context, Game / "Config", true);
    // The release comes from the installed client's version, not from a release folder.
    const int64_t Release = Versions.ReleaseOf(GetInstalledClientVersion());
    const auto ByPath = VersionsByPath(Context.Server->GetPackageList(Release, GameProject));
    Context.Progress->SetMaxProgress(0, static_cast<int64_t>(ByPath.size()));
    (void)Paths;

    TArchiveSet Archives(Context);
    // Paths absent from the package list are skipped. The version's archive is registered even for
    // sound files, which go into "en_us_<locale release>.zip" instead.
    const auto Handle = [&](const std::string& Path, const fs::path& Source) {
        const auto Found = ByPath.find(Path);
        if (Found == ByPath.end())
            return;
        const std::string& Version = Found->second;
        Context.Zips.Add(Version + ".zip");
        std::string Archive = Version + ".zip";
        if (Path.starts_with("DATA/Sounds")) {
            const auto Number = TReleaseManifest::ReleaseNumber(Version).value_or(-1);
            Archive =
                "en_us_" + TReleaseManifest::VersionStr(Versions.LocaleRelease("en_us", Number)) + ".zip";
        }
        Archives.AddFile(Archive, Path, Source);
        Context.Progress->Progress(1);
        if (ShouldExtract(Path))
            CopyLoose(Context, Archives, Archive, Path, Source);
    };
    for (const auto& File : FilesBelow(Game)) {
        // A stop returns before the final commit and Save; entries added through AddFile are
        // already committed.
        if (Context.Stop.stop_requested())
            return;
        const std::string Name = File.filename().string();
        const std::string Path = RelativeName(File, Game);
        // Skipped: ClientZips.txt, any name containing ZipContents, and sound files whose path
        // lacks "en_US".
        if (Name == "ClientZips.txt" || Name.find("ZipContents") != std::string::npos ||
            (Path.starts_with("DATA/Sounds") && Path.find("en_US") == std::string::npos))
            continue;
        if (File.extension() != ".zip") {
            Handle(Path, File);
            continue;
        }
        // Each nested zip is unpacked into a cleared "temp" folder, and its entries are handled
        // with paths relative to it.
        const fs::path Temp = Context.Folder / "temp";
        Halix::DeleteQuietly(Temp);
        if (!Halix::ExtractZipArchive(File, Temp))
            throw TPatchError(TKind::CannotAccess, "\"" + File.string() + "\"");
        for (const auto& Entry : FilesBelow(Temp))
            Handle(RelativeName(Entry, Temp), Entry);
        Archives.CommitAll(); // before the extracted sources go
        Halix::DeleteQuietly(Temp);
    }
    Archives.CommitAll();
    Context.Zips.Save(Context.Folder);
    CopyGameConfig(Context);
    WriteText(Context.Folder / "locale.txt", "en_us");
    WriteText(Context.Folder / "version.txt", std::to_string(Release));
}

// ---- Old releases ----

void RebuildClientZips(TPatchContext& Context)
{
    // Empties the list, then re-adds every regular .zip file in the folder, so the list matches
    // what is on disk.
    for (const auto& Name : Context.Zips.Names())
        Context.Zips.Remove(Name);
    std::error_code Error;
    for (fs::directory_iterator It(Context.Folder, Error), End; !Error && It != End; It.increment(Error))
        if (It->path().extension() == ".zip" && It->is_regular_file(Error))
            Context.Zips.Add(It->path().filename().string());
    Context.Zips.Save(Context.Folder);
}

namespace {

// "0.0.0.150.zip" -> 150, "en_us_0.0.0.40.zip" -> 40; -1 when the name holds no version.
int64_t ArchiveRelease(const std::string& Name)
{
    std::string Stem = Name.substr(0, Name.size() - std::min<size_t>(Name.size(), 4));
    if (const size_t Underscore = Stem.rfind('_'); Underscore != std::string::npos)
        Stem = Stem.substr(Underscore + 1);
    return TReleaseManifest::ReleaseNumber(Stem).value_or(-1);
}

bool IsGameArchive(const std::string& Name)
{
    // Version archives start with a digit; locale archives start with the locale.
    return !Name.empty() && Name[0] >= '0' && Name[0] <= '9';
}

std::string LocaleOf(const std::string& Name)
{
    const size_t Underscore = Name.rfind('_');
    // The last "_" is used, so "en_us_0.0.0.40.zip" gives "en_us".
    return Underscore == std::string::npos ? std::string() : Name.substr(0, Underscore);
}

} // namespace

void MergeSmallArchives(TPatchContext& Context, int64_t Release, const TClientVersions& Versions)
{
    std::vector<std::string> Kept;
    std::map<std::string, std::set<std::string>> LocaleVersions; // locale -> versions of its list
    for (const auto& Name : Context.Zips.Names()) {
        // The merge target is never counted among the archives to merge.
        if (Name == "0.1.0.0.zip")
            continue;
        if (IsGameArchive(Name)) {
            // Version archives newer than Release are left out of the count.
            if (ArchiveRelease(Name) <= Release)
                Kept.push_back(Name);
            continue;
        }
        const std::string Locale = LocaleOf(Name);
        // Each locale's package list is fetched once. When LocaleRelease throws for the locale,
        // the en_us release is used. FMOD sound paths do not count towards the versions kept.
        if (!LocaleVersions.contains(Locale)) {
            int64_t LocaleRelease = 0;
            try {
                LocaleRelease = Versions.LocaleRelease(Locale, Release);
            } catch (const TPatchError&) {
                LocaleRelease = Versions.LocaleRelease("en_us", Release);
            }
            auto& Set = LocaleVersions[Locale];
            for (const auto& Entry :
                 Context.Server->GetPackageList(LocaleRelease, "lol_game_client_" + Locale).Entries)
                if (Entry.Path.find("/Sounds/FMOD/") == std::string::npos)
                    Set.insert(Entry.Version);
        }
        const std::string Version = TReleaseManifest::VersionStr(ArchiveRelease(Name));
        // A locale archive is kept when its version appears in that locale's list.
        if (LocaleVersions[Locale].contains(Version))
            Kept.push_back(Name);
    }
    constexpr size_t MaxArchives = 40;
    if (Kept.size() <= MaxArchives)
        return;
    // Largest first; the stable sort keeps list order among equal sizes. With 45 kept, indices 39
    // to 44 (six archives) are merged, leaving 39 plus 0.1.0.0.zip, which makes 40.
    std::stable_sort(Kept.begin(), Kept.end(), [&Context](const std::string& A, const std::string& B) {
        return Halix::FileSize(Context.Folder / A) > Halix::FileSize(Context.Folder / B);
    });
    Halix::TZipFile Merged(Context.Folder / "0.1.0.0.zip");
    for (size_t I = MaxArchives - 1; I < Kept.size(); ++I) {
        const Halix::TZipFile Small(Context.Folder / Kept[I]);
        for (const auto& Entry : Small.Names())
            if (!ShouldExtract(Entry) && !IsHiddenName(Entry))
                Merged.Add(Entry, Small.Read(Entry).value_or(""));
        // Each small archive is committed before it leaves the list; its file stays on disk.
        Merged.Commit();
        Context.Zips.Remove(Kept[I]);
    }
    Context.Zips.Add("0.1.0.0.zip");
    Context.Zips.Save(Context.Folder);
}

void ExtractLooseFiles(TPatchContext& Context, int64_t Release, const TClientVersions& Versions,
                       IPatchProgress& Progress)
{
    // The stored locale, trimmed; when LocaleRelease throws for it (even for an empty one), en_us
    // is used.
    std::string Locale = Halix::Trim(Halix::ReadTextFile(Context.Folder / "locale.txt").value_or(""));
    int64_t LocaleRelease = -1;
    try {
        LocaleRelease = Versions.LocaleRelease(Locale, Release);
    } catch (const TPatchError&) {
        Locale = "en_us";
        LocaleRelease = Versions.LocaleRelease(Locale, Release);
    }
    const fs::path ListFile = Context.Folder / "ExtractedFiles.txt";
    std::set<std::string> Extracted;
    // Lines are trimmed and blank ones ignored.
    for (const auto& Line : Halix::SplitLines(Halix::ReadTextFile(ListFile).value_or("")))
        if (!Halix::Trim(Line).empty())
            Extracted.insert(Halix::Trim(Line));
    std::vector<std::string> Archives;
    std::error_code Error;
    for (fs::directory_iterator It(Context.Folder, Error), End; !Error && It != End; It.increment(Error)) {
        const std::string Name = It->path().filename().string();
        if (It->path().extension() != ".zip")
            continue;
        const int64_t Number = ArchiveRelease(Name);
        // Version archives ("0…") up to Release and this locale's archives up to LocaleRelease are
        // taken; names without a version (-1) are never taken.
        if ((Name.starts_with("0") && Number >= 0 && Number <= Release) ||
            (Name.starts_with(Locale + "_") && Number >= 0 && Number <= LocaleRelease))
            Archives.push_back(Name);
    }
    Progress.SetMaxProgress(0, static_cast<int64_t>(Archives.size()));
    // The list is saved whatever happens, so that an interrupted run does not extract twice.
    struct TSaveList {
        const fs::path& File;
        const std::set<std::string>& Names;
        ~TSaveList()
        {
            std::string Text;
            for (const auto& Name : Names)
                Text += Name + "\r\n";
            Halix::WriteFileAtomically(File, Text);
        }
    } Save{ListFile, Extracted};
    for (const auto& Name : Archives) {
        const Halix::TZipFile Zip(Context.Folder / Name);
        for (const auto& Entry : Zip.Names()) {
            if (Context.Stop.stop_requested())
                return;
            // An entry already extracted is skipped, so the first archive listed that holds it
            // supplies the loose copy.
            if (ShouldExtract(Entry) || IsHiddenName(Entry) || Extracted.contains(Entry))
                continue;
            WriteLooseFile(Context.Folder, Entry, Zip);
            // Recorded only after the write, so a write that throws leaves the entry to be
            // extracted again.
            Extracted.insert(Entry);
        }
        Progress.Progress(1);
    }
}

void DeleteOldLooseFiles(TPatchContext& Context)
{
    const fs::path ListFile = Context.Folder / "ExtractedFiles.txt";
    std::set<fs::path> Folders;
    for (const auto& Line : Halix::SplitLines(Halix::ReadTextFile(ListFile).value_or(""))) {
        const std::string Path = Halix::Trim(Line);
        if (Path.empty())
            continue;
        // An empty result means the path leads outside the folder; it is logged and left.
        const fs::path Target = Halix::SafeEntryPath(Context.Folder, Path);
        if (Target.empty()) {
            Halix::Log("Replay patching: refused to delete \"" + Path +
                       "\" outside the replay client folder");
            continue;
        }
        std::error_code Error;
        // A file already gone is ignored.
        fs::remove(Target, Error);
        // Collects every ancestor lying strictly below Context.Folder, judged by the length of its
        // path.
        for (fs::path Parent = Target.parent_path(); Parent.native().size() > Context.Folder.native().size();
             Parent = Parent.parent_path())
            Folders.insert(Parent);
    }
    // Deepest first, so that a folder emptied by removing its sub-folders goes too.
    for (auto It = Folders.rbegin(); It != Folders.rend(); ++It) {
        std::error_code Error;
        // The error_code forms let a missing or non-empty folder stay silently.
        if (fs::is_directory(*It, Error) && fs::is_empty(*It, Error))
            fs::remove(*It, Error);
    }
    // The list goes last, so the next extraction starts from an empty list.
    Halix::DeleteQuietly(ListFile);
}

} // namespace Qorva
