/*
 * Moves replays between the replay folder, an S3 bucket and the match database. An upload reads
 * the metadata and middle screenshot under a read lease, releases it, puts the file only when the
 * bucket's copy is smaller, then always registers it with the web API. An import compares the
 * stored local file's size with the bucket object's, downloads into the replay folder, checks the
 * file holds the requested game, and adds and updates its match row. Every game row is found
 * through GameCondition with the game id and the stored region.
 */
#include "Qorva/Utils/SharedReplays.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Base64.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Classes/DatabaseRows.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/LoLAPI/QuillaneAPI.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Utils/Deployment.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace Qorva {

namespace fs = std::filesystem;

namespace {

// The column is upper-cased, so a row whose region was stored in any case matches the upper-case
// value bound to the second placeholder.
constexpr const char* GameCondition = "(gameId = ?) AND (UPPER(region) = ?)";

// The file's size; -1 when it is missing or unreadable.
int64_t FileSize(const fs::path& File)
{
    std::error_code Error;
    // The error_code overload does not throw; any failure gives -1.
    const auto Size = fs::file_size(File, Error);
    return Error ? -1 : static_cast<int64_t>(Size);
}

} // namespace

std::optional<TSharedReplayName> ParseSharedReplayName(std::string_view Text)
{
    const auto Underscore = Text.find('_');
    // At most 18 digits always fits int64_t, so the parse below cannot overflow; an underscore at
    // 0 means no digits.
    if (Underscore == std::string_view::npos || Underscore == 0 || Underscore > 18)
        return std::nullopt;
    const std::string_view Digits = Text.substr(0, Underscore);
    // Done before from_chars, which would otherwise accept a leading "-".
    if (!std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return std::nullopt;
    TSharedReplayName Name;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Name.GameId);
    // Refuses a game id of 0, as in "0_euw".
    if (Error != std::errc() || End != Digits.data() + Digits.size() || Name.GameId <= 0)
        return std::nullopt;
    // Everything after the first underscore must be a known region, so "123_euw_x" is refused.
    const std::string Region = Halix::LowerCase(std::string(Text.substr(Underscore + 1)));
    const auto Known = RegionNames();
    if (Region.empty() || std::find(Known.begin(), Known.end(), Region) == Known.end())
        return std::nullopt;
    // "123_euw" gives GameId 123 and Region "EUW".
    Name.Region = Halix::UpperCase(Region);
    return Name;
}

std::string SharedReplayKey(int64_t GameId, const TServer& Server)
{
    // Game 123 on EUW gives "replays/replay_123_EUW.lrf".
    return "replays/replay_" + std::to_string(GameId) + "_" + StoredRegion(Server) + ".lrf";
}

bool UploadSharedReplay(Halix::TS3Bucket& Bucket, const std::string& FileName, int64_t GameId,
                        const TServer& Server, const std::shared_ptr<Halix::IProgressBar>& Progress)
{
    const std::string Key = SharedReplayKey(GameId, Server);
    std::string Data, Screenshot;
    {
        // Scoped so the lease is released before the file's size is read and the file is streamed
        // to the bucket.
        TReplayLease Replay(FileName, TReplayAccess::Read);
        if (!Replay) {
            Halix::Log("Error uploading replay (the replay file cannot be read)");
            return false;
        }
        Data = Replay->MetaData.dump();
        if (const int32_t Count = Replay->ScreenshotCount(); Count > 0)
            Screenshot = Halix::Base64Encode(Replay->GetScreenshot(Count / 2));
    }
    const int64_t Local = FileSize(FileName);
    if (Local < 0) {
        Halix::Log("Error uploading replay (the replay file is gone)");
        return false;
    }
    // A whole object from an earlier attempt is not sent again; the registration is, as a
    // failed one is what such an attempt may have left undone.
    if (Bucket.ObjectSize(Key) < Local) {
        std::ifstream In(FileName, std::ios::binary);
        try {
            // Turned into an ES3Error so the single catch below logs it like a failed transfer.
            if (!In)
                throw Halix::ES3Error("the replay file cannot be opened", 0);
            Bucket.PutObject(In, Key, Progress);
        } catch (const std::exception& E) {
            Halix::Log(std::string("Error uploading replay (") + E.what() + ")");
            return false;
        }
    }
    std::string Error;
    // Runs even when the put was skipped because the object was already whole.
    if (!TQuillaneAPI::CreateSharedReplay(Data, Screenshot, &Error)) {
        // The sizes only: the form holds the players' names and a picture.
        Halix::Log("Submitting replay data failed (" + Error + ", data: " + std::to_string(Data.size()) +
                   " bytes, screenshot: " + std::to_string(Screenshot.size()) + " bytes)");
        return false;
    }
    return true;
}

bool MarkUploaded(TDatabase& Database, int64_t GameId, const TServer& Server)
{
    const std::vector<TDbValue> Key{GameId, StoredRegion(Server)};
    TDbBatch Batch{{std::string("UPDATE match SET uploaded = 1 WHERE ") + GameCondition, Key}};
    // Only the match table is required; filter is updated only where it exists.
    if (Database.TableExists("filter"))
        Batch.push_back({std::string("UPDATE filter SET uploaded = 1 WHERE ") + GameCondition, Key});
    return Database.ExecQueries(std::move(Batch), true);
}

std::string StoredReplayName(TDatabase& Database, int64_t GameId, const TServer& Server)
{
    try {
        auto Q = Database.OpenQuery({std::string("SELECT replayName FROM match WHERE ") + GameCondition,
                                     {GameId, StoredRegion(Server)}});
        // An unknown game, like a failed query below, yields an empty name.
        return Q->Eof() ? std::string() : Q->AsString("replayName");
    } catch (const std::exception& E) {
        Halix::Log(std::string("Reading the game's replay failed: ") + E.what());
        return {};
    }
}

std::string SharingNotSetUpText()
{
    return "Sharing replays needs the replay bucket: set " + std::string(DeploymentKey::S3Endpoint) + ", " +
           DeploymentKey::S3BucketName + ", " + DeploymentKey::S3AccessKeyId + " and " +
           DeploymentKey::S3SecretKey +
           " in quillane2.conf (beside the program or in the data folder) and start the program again.";
}

TImportOutcome ImportSharedReplay(TDatabase& Database, Halix::TS3Bucket* Bucket,
                                  const TSharedReplayName& Name, const fs::path& Folder,
                                  const std::shared_ptr<Halix::IProgressBar>& Progress)
{
    const std::string Stored = StoredReplayName(Database, Name.GameId, Name.Region);
    // -1 both when the game has no stored file and when that file is gone.
    const int64_t Local = Stored.empty() ? -1 : FileSize(Stored);
    const std::string Key = SharedReplayKey(Name.GameId, Name.Region);
    if (!Bucket)
        return Local >= 0 ? TImportOutcome::Local : TImportOutcome::NotSetUp;
    auto Fail = [](const std::string& Message) {
        Halix::Log("Failed downloading replay (" + Message + ")");
        return TImportOutcome::Failed;
    };
    int32_t Status = 0;
    const int64_t Remote = Bucket->ObjectSize(Key, &Status);
    // A remote object that is no larger than the local file, e.g. 100 bytes each, keeps the local
    // one; a negative size means the object could not be sized.
    if (Remote <= Local || Remote < 0) {
        if (Local >= 0)
            return TImportOutcome::Local;
        // Only an answer that the object is not there makes the link wrong.
        if (Status != 404)
            return Fail(Status == 0 ? std::string("the replay bucket did not answer")
                                    : "the replay bucket answered HTTP " + std::to_string(Status));
        // Reached only on an HTTP 404 with no local file.
        return TImportOutcome::Missing;
    }
    if (Folder.empty())
        return Fail("there is no replay folder");
    // Checked before downloading, from the reported size.
    if (Remote > MaxSharedReplayBytes)
        return Fail("the shared replay has " + std::to_string(Remote) + " bytes");
    // Game 123 on EUW is stored as "replay_123_EUW.lrf" in Folder.
    const fs::path File = Folder / ("replay_" + Name.Text() + ".lrf");
    // The recorder writes the same name: a recording or a replay being played is not replaced.
    if (IsReplayOpen(File.string()))
        return Fail("the replay file is in use");
    std::error_code Error;
    // A failure here is not checked; it surfaces as the download's exception.
    fs::create_directories(Folder, Error);
    try {
        Bucket->DownloadToFile(Key, File, Progress);
    } catch (const std::exception& E) {
        return Fail(E.what());
    }
    // A zero size or an unreadable file (-1) is removed and counted as a failure.
    if (FileSize(File) <= 0) {
        fs::remove(File, Error);
        return Fail("the shared replay is empty");
    }
    {
        TReplayLease Replay(File.string(), TReplayAccess::MetaData);
        // Only the game asked for is added: the file's own game and region must be that game.
        if (!Replay || Replay->GameId != Name.GameId || StoredRegion(Replay->Server) != Name.Region) {
            fs::remove(File, Error);
            return Fail(Replay ? "the shared file holds another game" : "the shared file is no replay");
        }
        Database.AddFromReplay(*Replay.Get(), std::nullopt);
    }
    // The row must exist after AddFromReplay before it is pointed at the downloaded file; the
    // lease is already released by then.
    if (!Database.GameExists(Name.GameId, Name.Region) ||
        !Database.ExecQueries(
            {{std::string("UPDATE match SET replayName = ?, uploaded = 1 WHERE ") + GameCondition,
              {File.string(), Name.GameId, Name.Region}}},
            true))
        return Fail("the game could not be stored");
    return TImportOutcome::Imported;
}

} // namespace Qorva
