/*
 * Brings the replay client's archives for one project from one release to another. It applies the
 * change list between the two package lists, one version's zip in the client folder at a time,
 * using a pool of worker threads. A file the new release needs is taken from the installed game's
 * RAF archives when one holds it with the right size and MD5, and is downloaded from the patch
 * server otherwise. Files the release drops are renamed to a hidden name rather than deleted.
 * Files chosen by ShouldExtract are also written loose, and TClientZips records every archive
 * name, saved once a project run ends.
 */
#include "Qorva/Replays/ProjectPatch.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Halix/Utils/ZipFileHelper.h"
#include "Qorva/Replays/RAFFile.h"
#include "Qorva/Utils/ReleaseManifest.h"

#include <cmath>
#include <deque>
#include <exception>
#include <thread>

namespace Qorva {

using TKind = TPatchError::TKind;

// ---- Archive list ----

void TClientZips::Load(const std::filesystem::path& Folder)
{
    std::lock_guard Lock(FLock);
    // Load replaces the whole set. A missing list file yields an empty set, lines are trimmed,
    // blank ones are skipped and duplicates collapse.
    FNames.clear();
    for (const auto& Line : Halix::SplitLines(Halix::ReadTextFile(Folder / "ClientZips.txt").value_or("")))
        if (const std::string Name = Halix::Trim(Line); !Name.empty())
            FNames.insert(Name);
}

void TClientZips::Add(const std::string& Name)
{
    std::lock_guard Lock(FLock);
    FNames.insert(Name);
}

void TClientZips::Remove(const std::string& Name)
{
    std::lock_guard Lock(FLock);
    FNames.erase(Name);
}

std::set<std::string> TClientZips::Names() const
{
    std::lock_guard Lock(FLock);
    // Returns a copy taken under the lock, so callers such as Save iterate without holding it.
    return FNames;
}

void TClientZips::Save(const std::filesystem::path& Folder) const
{
    std::string Text;
    for (const auto& Name : Names())
        Text += Name + "\r\n";
    // Written whole or not at all; a failed write is reported as NoSpace with the list's path.
    if (!Halix::WriteFileAtomically(Folder / "ClientZips.txt", Text))
        throw TPatchError(TKind::NoSpace, (Folder / "ClientZips.txt").string());
}

// ---- Files of the client folder ----

std::string ArchiveName(const std::string& Identifier, const std::string& Version)
{
    static constexpr std::string_view LocalePrefix = "lol_game_client_";
    if (Identifier.starts_with(LocalePrefix))
        return Identifier.substr(LocalePrefix.size()) + "_" + Version + ".zip";
    return Version + ".zip";
}

std::filesystem::path LoosePath(const std::filesystem::path& Folder, const std::string& Path)
{
    // An empty result means the entry path would land outside Folder; such an entry stops the
    // whole patch instead of being skipped.
    std::filesystem::path Target = Halix::SafeEntryPath(Folder, Path);
    if (Target.empty())
        throw TPatchError(TKind::OutsideFolder,
                          "Refused a file that would be written outside the replay client folder: \"" + Path +
                              "\"");
    return Target;
}

void WriteLooseFile(const std::filesystem::path& Folder, const std::string& Path, const Halix::TZipFile& Zip)
{
    Zip.ExtractTo(Path, LoosePath(Folder, Path));
}

namespace {

void WriteLooseBytes(const std::filesystem::path& Folder, const std::string& Path, std::string_view Bytes)
{
    const std::filesystem::path Target = LoosePath(Folder, Path);
    Halix::ForceDirectories(Target.parent_path());
    if (!Halix::WriteFileAtomically(Target, Bytes))
        throw TPatchError(TKind::NoSpace, Target.string());
}

void CopyLooseFile(const std::filesystem::path& Folder, const std::string& Path,
                   const std::filesystem::path& From)
{
    const std::filesystem::path Target = LoosePath(Folder, Path);
    Halix::ForceDirectories(Target.parent_path());
    std::error_code Error;
    // A loose file left by an earlier run is replaced by the staged download.
    std::filesystem::copy_file(From, Target, std::filesystem::copy_options::overwrite_existing, Error);
    if (Error)
        throw TPatchError(TKind::NoSpace, Target.string() + " (" + Error.message() + ")");
}

// Archives are written out once this much was added, which bounds the memory an archive holds.
constexpr int64_t CommitBytes = int64_t(64) << 20;

} // namespace

// ---- The installed game's archives ----

struct TInstalledArchives::TImpl {
    std::vector<std::unique_ptr<TRAFFile>> Archives;
};

TInstalledArchives::TInstalledArchives(const std::filesystem::path& GameRoot, const std::string& Identifier,
                                       const std::string& Version)
    : FImpl(std::make_unique<TImpl>())
{
    // Without a game root the list stays empty, so Get finds nothing and every file is downloaded.
    if (GameRoot.empty())
        return;
    const std::filesystem::path Folder =
        GameRoot / "RADS" / "projects" / Identifier / "filearchives" / Version;
    std::error_code Error;
    // An error while listing the folder only ends the loop; the archives loaded so far are kept.
    for (std::filesystem::directory_iterator It(Folder, Error), End; !Error && It != End;
         It.increment(Error)) {
        if (It->path().extension() != ".raf")
            continue;
        auto Archive = std::make_unique<TRAFFile>();
        try {
            Archive->LoadFromFile(It->path());
        } catch (const ERAFMagicError&) {
            throw TPatchError(TKind::InvalidArchive, It->path().string());
        } catch (const ERAFError& Problem) {
            Halix::Log("Replay patching: " + It->path().string() + " not used (" + Problem.what() + ")");
            continue;
        }
        FImpl->Archives.push_back(std::move(Archive));
    }
}

TInstalledArchives::~TInstalledArchives() = default;

std::optional<std::string> TInstalledArchives::Get(const TChangeInfo& File) const
{
    // Archives are tried in directory order, and the first one that yields matching bytes wins.
    for (const auto& Archive : FImpl->Archives) {
        if (!Archive->Contains(File.FileName))
            continue;
        try {
            auto Bytes = Archive->GetFile(File.FileName, static_cast<uint64_t>(File.Size));
            // The size must match exactly, and the MD5 is compared only when the change has one; a
            // mismatch falls through to the next archive.
            if (Bytes && static_cast<int64_t>(Bytes->size()) == File.Size &&
                (File.Md5.empty() || Halix::BytesMD5(*Bytes) == File.Md5))
                return Bytes;
        } catch (const ERAFError& Problem) {
            Halix::Log("Replay patching: " + File.FileName + " of the installed game not used (" +
                       Problem.what() + ")");
        }
    }
    return std::nullopt;
}

// ---- Applying changes ----

bool AddReleaseFile(TPatchContext& Context, Halix::TZipFile& Zip, const TInstalledArchives& Installed,
                    const std::string& Identifier, const std::string& Version, const TChangeInfo& File)
{
    const bool Loose = ShouldExtract(File.FileName);
    // Bytes from the installed game are preferred, in which case the function returns false.
    if (auto Bytes = Installed.Get(File)) {
        if (Loose)
            WriteLooseBytes(Context.Folder, File.FileName, *Bytes);
        Zip.Add(File.FileName, std::move(*Bytes));
    } else {
        TDownloadedFile Downloaded = Context.Server->Download(Identifier, Version, File, Context.Folder);
        // Download hands back either a staged file on disk or the bytes in memory; an empty Staged
        // path means the latter.
        if (!Downloaded.Staged.empty()) {
            if (Loose)
                CopyLooseFile(Context.Folder, File.FileName, Downloaded.Staged);
            Zip.AddFile(File.FileName, Downloaded.Staged);
            Zip.Commit(); // before the staged file goes
        } else {
            if (Loose)
                WriteLooseBytes(Context.Folder, File.FileName, Downloaded.Bytes);
            Zip.Add(File.FileName, std::move(Downloaded.Bytes));
        }
        if (Zip.PendingBytes() > CommitBytes)
            Zip.Commit();
        // True means downloaded: ApplyChanges counts it as Downloaded, and false as Archive.
        return true;
    }
    if (Zip.PendingBytes() > CommitBytes)
        Zip.Commit();
    return false;
}

namespace {

// State shared by the worker threads of one PatchProject call. Each version on Queue is taken by
// exactly one worker, so an archive is only ever written by one thread. Error keeps the first
// exception thrown, and once it is set, ShouldStop makes every worker finish at its next look.
struct TProjectRun {
    TPatchContext& Context;
    std::string Identifier;
    const TChangeList& Changes;
    std::map<std::string, std::vector<TChangeInfo>> NewFiles; // version -> every file of the new release
    TPatchCounters Counters;
    std::mutex QueueLock;
    std::deque<std::string> Queue;
    std::mutex ErrorLock;
    std::exception_ptr Error;

    bool ShouldStop()
    {
        std::lock_guard Lock(ErrorLock);
        return Error || Context.Stop.stop_requested();
    }
    std::optional<std::string> NextVersion()
    {
        std::lock_guard Lock(QueueLock);
        if (Queue.empty())
            return std::nullopt;
        std::string Version = std::move(Queue.front());
        Queue.pop_front();
        return Version;
    }
    void Worker(bool Hide)
    {
        Halix::TScopedStopToken Token(Context.Stop);
        while (!ShouldStop()) {
            const auto Version = NextVersion();
            if (!Version)
                break;
            try {
                ApplyChanges(*Version, Hide);
            } catch (...) {
                std::lock_guard Lock(ErrorLock);
                // Later exceptions are dropped; only the first is rethrown by PatchProject.
                if (!Error)
                    Error = std::current_exception();
            }
        }
    }

    std::unique_ptr<Halix::TZipFile> OpenArchive(const std::string& Version,
                                                 const TInstalledArchives& Installed)
    {
        // An existing archive is reused. One that cannot be opened as a zip is deleted and rebuilt
        // from every file of the new release for that version, not only from the changes.
        const std::filesystem::path FileName = Context.Folder / ArchiveName(Identifier, Version);
        try {
            return std::make_unique<Halix::TZipFile>(FileName);
        } catch (const Halix::TZipError&) {
        }
        Halix::Log("Replay patching: " + FileName.filename().string() + " has to be recreated");
        Halix::DeleteQuietly(FileName);
        auto Zip = std::make_unique<Halix::TZipFile>(FileName);
        for (const auto& File : NewFiles[Version]) {
            // Stopping mid-rebuild returns the zip uncommitted; ApplyChanges then breaks at its
            // first look and commits what was added.
            if (ShouldStop())
                return Zip;
            AddReleaseFile(Context, *Zip, Installed, Identifier, Version, File);
        }
        Zip->Commit();
        Halix::Log("Replay patching: Recreating file finished");
        return Zip;
    }

    // Hide: the absent changes; otherwise the present ones.
    void ApplyChanges(const std::string& Version, bool Hide)
    {
        const TInstalledArchives Installed(Context.GameRoot, Identifier, Version);
        auto Zip = OpenArchive(Version, Installed);
        for (const TChangeInfo& Change : Changes.at(Version)) {
            if (ShouldStop())
                break; // what was done so far is committed below: the archive stays whole
            // The present pass (Hide false) skips changes whose Present is false, and the hide
            // pass skips those whose Present is true.
            if (Change.Present == Hide)
                continue;
            const std::string& Path = Change.FileName;
            // Restoring a 'Y' entry first lets the Contains checks below see the file under its
            // real path.
            const std::string Extracted = HiddenName(Path, 'Y');
            if (Zip->Contains(Extracted))
                Zip->Rename(Extracted, Path);
            if (Change.Present) {
                if (!Zip->Contains(Path)) {
                    // A file hidden by an earlier run under its 'X' name comes back by renaming,
                    // with no download, and is counted as Old.
                    const std::string Hidden = HiddenName(Path, 'X');
                    if (Zip->Contains(Hidden)) {
                        Zip->Rename(Hidden, Path);
                        if (ShouldExtract(Path))
                            WriteLooseFile(Context.Folder, Path, *Zip);
                        ++Counters.Old;
                    } else if (AddReleaseFile(Context, *Zip, Installed, Identifier, Version, Change)) {
                        ++Counters.Downloaded;
                    } else {
                        ++Counters.Archive;
                    }
                } else {
                    if (ShouldExtract(Path))
                        WriteLooseFile(Context.Folder, Path, *Zip);
                    ++Counters.Present;
                }
                // Progress counts kilobytes of present changes only: 3000 bytes reports 2.
                Context.Progress->Progress(Change.Size / 1024);
            } else if (Zip->Contains(Path)) {
                const std::string Hidden = HiddenName(Path, 'X');
                // Any older hidden copy is removed first, so the rename does not meet an existing
                // entry.
                Zip->Remove(Hidden);
                Zip->Rename(Path, Hidden);
                ++Counters.Removed;
            }
            // FMOD sounds are written loose and their entry is renamed to the 'Y' name; the rename
            // near the top of this loop undoes that on a later run.
            if (Path.find("/Sounds/FMOD/") != std::string::npos && Zip->Contains(Path)) {
                if (Zip->PendingBytes() > 0)
                    Zip->Commit(); // an entry added now can be read only once written
                WriteLooseFile(Context.Folder, Path, *Zip);
                Zip->Rename(Path, Extracted);
            }
        }
        Zip->Commit();
    }
};

std::string MegabytesText(int64_t Kilobytes)
{
    // Rounds to the nearest megabyte: 1536 KB gives "2".
    return std::to_string(static_cast<int64_t>(std::llround(static_cast<double>(Kilobytes) / 1024.0)));
}

} // namespace

void PatchProject(TPatchContext& Context, int64_t From, int64_t To, const std::string& Identifier)
{
    // The same version on both sides needs no work and is not logged.
    if (From == To)
        return;
    Halix::Log("Replay patching: patching " + Identifier + " from " + TReleaseManifest::VersionStr(From) +
               " to " + TReleaseManifest::VersionStr(To));
    // A repair starts from an empty old list, so the change list comes from the new list and the
    // Repair flag alone.
    const std::vector<TPackageEntry> Old = Context.Repair
                                               ? std::vector<TPackageEntry>{}
                                               : Context.Server->GetPackageList(From, Identifier).Entries;
    const std::vector<TPackageEntry> New = Context.Server->GetPackageList(To, Identifier).Entries;
    const TChangeList Changes = BuildChangeList(Old, New, Context.Repair);
    const int64_t Planned = PlannedKilobytes(Changes);
    Halix::Log("Replay patching: ~" + MegabytesText(Planned) + " MB to be patched (" +
               std::to_string(ChangeCount(Changes)) + " changes)");
    Context.Progress->AddPlannedWork(Planned);

    // NewFiles is filled from the new list just below; OpenArchive reads it when it has to rebuild
    // an archive.
    TProjectRun Run{Context, Identifier, Changes, {}, {}, {}, {}, {}, {}};
    for (const auto& Entry : New)
        Run.NewFiles[Entry.Version].push_back({Entry.Path, Entry.Size, true, Entry.Md5});
    for (const auto& [Version, List] : Changes) {
        Run.Queue.push_back(Version);
        const std::string Name = ArchiveName(Identifier, Version);
        const std::filesystem::path FileName = Context.Folder / Name;
        // Every version's archive file exists, and its name is recorded in Context.Zips, before
        // any worker starts; a file that cannot be created aborts the patch as CannotAccess.
        if (!Halix::FileExists(FileName) && !Halix::WriteFileAtomically(FileName, {}))
            throw TPatchError(TKind::CannotAccess, "\"" + FileName.string() + "\"");
        Context.Zips.Add(Name);
    }

    // Every file of the new release is in place before anything is hidden: a patch that fails
    // (a download, a damaged file) leaves the client's files as they were.
    for (const bool Hide : {false, true}) {
        // The first pass adds or restores files and the second hides them. The workers of a pass
        // join when Workers goes out of scope, so hiding starts only after every present change
        // was applied.
        if (Run.ShouldStop())
            break;
        if (Hide)
            for (const auto& [Version, List] : Changes)
                Run.Queue.push_back(Version);
        std::vector<std::jthread> Workers;
        // At least one worker runs even when the timings ask for none.
        const int32_t Count = std::max(1, Context.Server->Timings().Workers);
        for (int32_t I = 0; I < Count; ++I)
            Workers.emplace_back([&Run, Hide] { Run.Worker(Hide); });
    }
    // The list is saved before any error is rethrown, so archive names added by a failed or
    // stopped run are still recorded.
    Context.Zips.Save(Context.Folder);
    if (Run.Error)
        std::rethrow_exception(Run.Error);
    // A stopped run without an error returns quietly, without the final summary.
    if (Context.Stop.stop_requested())
        return;
    Halix::Log("Replay patching: patching " + Identifier + " finished (" +
               std::to_string(Run.Counters.Removed) + " hidden, " + std::to_string(Run.Counters.Present) +
               " present, " + std::to_string(Run.Counters.Old) + " discovered, " +
               std::to_string(Run.Counters.Archive) + " extracted, " +
               std::to_string(Run.Counters.Downloaded) + " downloaded)");
}

} // namespace Qorva
