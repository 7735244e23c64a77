#pragma once
// What the replay-client patcher fetches from the release servers (the deployment setting
// ReleaseServerURL): a release's file list and single game files, each checked before use.
//   <base>/releases/live/projects/<project>/releases/<version>/releasemanifest
//   <base>/releases/live/projects/<project>/releases/<version>/files/<path>.compressed
// Blocking calls for the patcher's threads; each stops soon after its stop token does.
#include "Qorva/Replays/PatchPlan.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace Qorva {

// Times and sizes of the patcher; tests shorten them.
struct TPatcherTimings {
    int32_t HttpTimeoutMs = 10000;      // connect and stall time-out
    int32_t FileAttempts = 3;           // downloads of one file
    int32_t FileRetryDelayMs = 2000;    // between them
    int32_t ListAttempts = 3;           // failures in a row of one file list (other than 404)
    int32_t ListRetryDelayMs = 3000;    // between them
    int32_t ListFallbackSteps = 15;     // 404: the previous release, at most this often
    int64_t LargeFileBytes = 104857600; // above: staged in temporary files, not in memory
    int32_t Workers = 10;
};

// The release servers' base address ("" when not configured).
std::string ReleaseServerBase();

struct TPackageList {
    std::vector<TPackageEntry> Entries; // additional entries appended
    int64_t Release = -1;               // the release whose list was used (after 404 steps)
};

// A downloaded file: in memory, or (large files) in a temporary file deleted with this value.
class TDownloadedFile {
  public:
    TDownloadedFile() = default;
    ~TDownloadedFile();
    TDownloadedFile(TDownloadedFile&& Other) noexcept;
    TDownloadedFile& operator=(TDownloadedFile&& Other) noexcept;
    TDownloadedFile(const TDownloadedFile&) = delete;
    TDownloadedFile& operator=(const TDownloadedFile&) = delete;

    std::string Bytes;            // when Staged is empty
    std::filesystem::path Staged; // the inflated file

  private:
    void Clear();
};

// A new empty file of its own in Folder, "tmp_" + 4 random characters, created exclusively:
// two workers never write the same staging file. TPatchError when none can be made.
std::filesystem::path CreateStagingFile(const std::filesystem::path& Folder);

class TReleaseServer {
  public:
    TReleaseServer(std::string Base, TPatcherTimings Timings, std::stop_token Stop);

    // The package list of Release of Identifier, empty for release 0 or below (nothing). A 404 moves to
    // the previous release; other failures are retried. TPatchError (Download) when no list
    // could be fetched or read: an empty list would hide every file of the client.
    TPackageList GetPackageList(int64_t Release, const std::string& Identifier,
                                const std::function<void(int64_t, int64_t)>& Progress = {}) const;

    // Downloads one file of Version and inflates it; its size (and MD5 when the list gives
    // one) must match. Large files are staged in StagingFolder under names of their own, so
    // that workers never share one. Retried; the last failure is a TPatchError (Download).
    TDownloadedFile Download(const std::string& Identifier, const std::string& Version,
                             const TChangeInfo& File, const std::filesystem::path& StagingFolder) const;

    const TPatcherTimings& Timings() const { return FTimings; }

  private:
    std::string FileUrl(const std::string& Identifier, const std::string& Version,
                        const std::string& Path) const;
    TDownloadedFile DownloadOnce(const std::string& Url, const TChangeInfo& File,
                                 const std::filesystem::path& StagingFolder) const;

    std::string FBase;
    TPatcherTimings FTimings;
    std::stop_token FStop;
};

} // namespace Qorva
