#pragma once
// Patching one project (the game or a locale) of the replay client from one release to another:
// the change list is applied to the per-release zip archives of the replay client folder by
// worker threads, one archive per worker at a time. Files come from the installed game's
// archives when they are the same release, else from the release servers. Also the pieces the
// creation of a replay client shares with it (the archive list, loose copies).
//
// Runs on the patcher's thread; PatchProject starts and joins its own workers.
#include "Qorva/Replays/PatchPlan.h"
#include "Qorva/Replays/ReleaseDownloads.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace Halix {
class TZipFile;
}

namespace Qorva {

// What the patcher shows while it works. Any thread.
class IPatchProgress {
  public:
    virtual ~IPatchProgress() = default;
    // Adds Amount (KB, or files) to the progress.
    virtual void Progress(int64_t Amount) = 0;
    virtual void SetMaxProgress(int64_t Current, int64_t Max) = 0;
    // A new amount of work: the progress is rescaled so that the part done keeps its share.
    virtual void AddPlannedWork(int64_t Amount) = 0;
};

// "ClientZips.txt": the sorted list of archives the client uses. Any thread.
class TClientZips {
  public:
    void Load(const std::filesystem::path& Folder);
    void Add(const std::string& Name);
    void Remove(const std::string& Name);
    std::set<std::string> Names() const;
    void Save(const std::filesystem::path& Folder) const;

  private:
    mutable std::mutex FLock;
    std::set<std::string> FNames;
};

struct TPatchCounters {
    std::atomic<int64_t> Downloaded{0}, Old{0}, Present{0}, Archive{0}, Removed{0};
};

struct TPatchContext {
    std::filesystem::path Folder;   // the replay client folder
    std::filesystem::path GameRoot; // the installed game's root (holds "RADS")
    const TReleaseServer* Server = nullptr;
    bool Repair = false;
    std::stop_token Stop;
    IPatchProgress* Progress = nullptr;
    TClientZips Zips;
};

// The archive of a project's release: "0.0.0.200.zip", "en_us_0.0.0.40.zip".
std::string ArchiveName(const std::string& Identifier, const std::string& Version);
// Where Path is written as a loose file; TPatchError (OutsideFolder) when it would leave Folder.
std::filesystem::path LoosePath(const std::filesystem::path& Folder, const std::string& Path);
// Writes an entry of Zip (or Bytes) to its loose place.
void WriteLooseFile(const std::filesystem::path& Folder, const std::string& Path, const Halix::TZipFile& Zip);

// Brings the project Identifier of the replay client from release From to To (nothing when
// they are equal). TPatchError on failure; the archives then hold their last committed state.
void PatchProject(TPatchContext& Context, int64_t From, int64_t To, const std::string& Identifier);

// The installed game's archives of one release version of a project, read on demand.
class TInstalledArchives {
  public:
    TInstalledArchives(const std::filesystem::path& GameRoot, const std::string& Identifier,
                       const std::string& Version);
    ~TInstalledArchives();
    // The file when an archive holds it with exactly Size bytes (MD5 when given).
    std::optional<std::string> Get(const TChangeInfo& File) const;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Adds File of Version to Zip: from Installed when it holds it, else downloaded; its loose copy
// too when ShouldExtract. Returns true when it was downloaded. Commits the archive when the
// pending bytes grow large.
bool AddReleaseFile(TPatchContext& Context, Halix::TZipFile& Zip, const TInstalledArchives& Installed,
                    const std::string& Identifier, const std::string& Version, const TChangeInfo& File);

} // namespace Qorva
