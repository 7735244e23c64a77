#pragma once
// Replays shared through the replay bucket: the upload of a local replay (the file under
// "replays/replay_<game id>_<REGION>.lrf", then its registration with the maker's web service)
// and the import of a shared one into the replay folder and the match database.
//
// The transfers block: run them on a worker thread (a managed one, so that they stop with the
// program). Failures are logged; no credential or replay content reaches the log.
#include "Halix/APIs/S3.h"
#include "Qorva/Classes/Database.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Qorva {

// A shared replay's name: "<game id>_<REGION>", REGION a known region's short code in upper case.
struct TSharedReplayName {
    int64_t GameId = 0;
    std::string Region; // "EUW"
    std::string Text() const { return std::to_string(GameId) + "_" + Region; }
};
// Strictly: 1-18 digits (a positive game id), "_", a known region's short code (any case).
// Nothing else, so that the name is safe in a file name and a bucket key.
std::optional<TSharedReplayName> ParseSharedReplayName(std::string_view Text);
// "replays/replay_" + game id + "_" + the region's short code in upper case + ".lrf".
std::string SharedReplayKey(int64_t GameId, const TServer& Server);

// Shares the local replay FileName of the game: puts it into the bucket when the object there is
// missing or smaller than the file, then registers it with the maker's web service ("data": the
// metadata JSON; "screenshot": the middle screenshot in Base64, when there is one). True when
// both succeeded (or the object was already whole and the registration succeeded).
// Progress (optional) follows the bytes put.
bool UploadSharedReplay(Halix::TS3Bucket& Bucket, const std::string& FileName, int64_t GameId,
                        const TServer& Server,
                        const std::shared_ptr<Halix::IProgressBar>& Progress = nullptr);
// uploaded = 1 for the game in match and filter (one waited batch).
bool MarkUploaded(TDatabase& Database, int64_t GameId, const TServer& Server);

// The stored replayName of a game; empty when the game is unknown.
std::string StoredReplayName(TDatabase& Database, int64_t GameId, const TServer& Server);

enum class TImportOutcome {
    Imported, // downloaded and stored: the game is in the match database with the file
    Local,    // the local file is at least as large as the shared one: nothing fetched
    Missing,  // neither a shared nor a local replay
    Failed,   // the download or the storing failed (logged)
    NotSetUp, // no bucket in the deployment settings, and no local file
};
// What the user reads when sharing cannot work here: the bucket's deployment settings are missing.
std::string SharingNotSetUpText();
// Shared replays larger than this are refused (a replay of a long game is under 100 MB).
inline constexpr int64_t MaxSharedReplayBytes = int64_t(1) << 30;

// Fetches the shared replay Name into Folder / ("replay_" + name + ".lrf") when the bucket's
// object is larger than the game's local replay file (or there is none), checks that it is that
// game's replay, adds the game (AddFromReplay, no grade data) and points its row at the file
// with uploaded = 1. Bucket may be null (not configured): only a local file is then found.
// Progress (optional) follows the bytes fetched.
TImportOutcome ImportSharedReplay(TDatabase& Database, Halix::TS3Bucket* Bucket,
                                  const TSharedReplayName& Name, const std::filesystem::path& Folder,
                                  const std::shared_ptr<Halix::IProgressBar>& Progress = nullptr);

} // namespace Qorva
