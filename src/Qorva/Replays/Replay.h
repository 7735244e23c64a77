#pragma once
// The in-memory model of one stored game: identity (game id, region, spectator key, client
// version), the index of the spectator chunks and key frames it holds, its screenshots, the
// program's metadata document and the spectator protocol's game metadata. Each file format
// (TLRFReplay, TRiotReplay, TQorvaReplay) supplies LoadContent; the replay provider
// (ReplayProvider.h) creates, shares and frees replay objects.
//
// Threads: one object is shared by the UI thread, the local spectator server's connection
// threads and the recorder. WriteSection serialises every write, every load and every blob
// read, so a replay that is being recorded can be served at the same time; ScreenshotCS guards
// the screenshot index and is always taken after WriteSection. The public fields are written
// by loads and writers (under WriteSection) and otherwise read freely.
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Classes/Match.h"
#include "Qorva/Classes/Server.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Halix {
class TRandomAccessFile;
}

namespace Qorva {

// Malformed replay data. Raised inside the readers; Load turns it into a failed load.
class EReplayException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One stored blob: a chunk, a key frame or a screenshot.
struct TReplayData {
    int32_t Id = 0;     // chunk id, key-frame id or screenshot number
    int64_t Offset = 0; // absolute position of the first byte in the replay's stream
    int32_t Length = 0;
};

// How far a replay is loaded. Levels only rise.
enum class TReplayAccess : uint8_t {
    None = 0,     // just created
    MetaData = 1, // header and metadata
    Read = 2,     // plus the chunk, key-frame and screenshot index; file opened read-only
    Write = 3,    // writable
    Failed = 255, // the provider's mark of an entry whose load failed
};

// The bytes a format reads its blobs from (a file read at positions, or memory).
class TReplayStream {
  public:
    virtual ~TReplayStream() = default;
    virtual int64_t Size() const = 0;
    // Exactly Length bytes at Offset, or false.
    virtual bool ReadAt(int64_t Offset, void* Buffer, size_t Length) const = 0;
};
// A file opened for reading; nullptr (with the reason in Error) when it cannot be opened.
std::unique_ptr<TReplayStream> OpenReplayFileStream(const std::string& FileName,
                                                    std::string* Error = nullptr);
// Reads File, which its owner keeps open while the stream is used.
std::unique_ptr<TReplayStream> FileReplayStream(const Halix::TRandomAccessFile& File);
std::unique_ptr<TReplayStream> MemoryReplayStream(std::string Bytes);

// Exactly Length bytes at Pos; EReplayException, before anything is allocated, for a length past
// the blob limit or past the end of the stream.
std::string ReadStreamBytes(const TReplayStream& S, int64_t Pos, int64_t Length);
// A little-endian unsigned integer of sizeof(T) bytes at Pos; EReplayException when short.
template <typename T> T ReadStreamLE(const TReplayStream& S, int64_t Pos)
{
    unsigned char B[sizeof(T)];
    if (!S.ReadAt(Pos, B, sizeof(T)))
        throw EReplayException("Unexpected end of replay file at " + std::to_string(Pos));
    uint64_t V = 0;
    for (size_t I = 0; I < sizeof(T); ++I)
        V |= uint64_t(B[I]) << (8 * I);
    return static_cast<T>(V);
}

// The largest chunk or key frame a replay may hold, and the largest length-prefixed field.
inline constexpr int64_t MaxBlobLength = 1048576;
// The largest screenshot: a JPEG of an 8K window at the best quality stays well below it.
inline constexpr int64_t MaxScreenshotLength = int64_t(64) << 20;
inline constexpr int32_t DefaultChunkInterval = 30000;
inline constexpr int32_t DefaultKeyFrameInterval = 60000;
inline constexpr const char* ReplayFormatVersion = "2.0.0.6";

class TReplay {
  public:
    explicit TReplay(std::string FileName);
    virtual ~TReplay();
    TReplay(const TReplay&) = delete;
    TReplay& operator=(const TReplay&) = delete;

    int32_t EndStartupChunkId = 0; // last chunk of the loading phase
    int32_t StartGameChunkId = 0;  // first chunk of actual play
    int32_t EndGameChunkId = 0;    // highest chunk id held
    int32_t EndGameKeyFrameId = 0; // highest key-frame id held
    int32_t FirstAvailableChunkId = 0;
    int32_t FirstAvailableKeyFrameId = 0;
    int32_t ChunkInterval = DefaultChunkInterval;       // ms per chunk
    int32_t KeyFrameInterval = DefaultKeyFrameInterval; // ms per key frame
    int32_t ChunksPerKeyFrame = 2;                      // always >= 1 (see ApplyIntervals)
    int64_t GameId = 0;
    TServer Server;
    std::string ObserverVersion;
    std::string SpectatorKey;
    std::string ClientVersion;
    std::string FileName;
    Halix::TJson MetaData;
    Halix::TJson SpectatorMetaData;
    TAccount Account;
    bool Spectator = false;
    bool FormatSupported = false;
    bool LoadFailed = false;
    std::mutex ScreenshotCS;
    std::recursive_mutex WriteSection;

    // Loads up to Access unless that level is reached already. A malformed file gives a failed
    // load (LoadFailed, LoadError, one log line); what was read before the fault stays. True
    // when the load succeeded (or was not needed).
    bool Load(TReplayAccess Access);
    TReplayAccess CurrentAccess() const;
    // Why the last load failed; empty after a successful one.
    std::string LoadError() const;
    // The last load got as far as the game's identity (game id, region, key, versions, the
    // phase chunk ids, MetaData), even when it failed afterwards.
    bool IdentityRead() const { return FIdentityRead; }
    // What the file claims to hold but the last load found missing, one plain sentence each
    // (a cut-off data area, unreadable player statistics). The load itself went on: what is
    // there can be played. Unreadable blobs are found only by reading them (ReplayCheck.h).
    const std::vector<std::string>& Damage() const { return FDamage; }

    bool ContainsChunk(int32_t Id) const;
    bool ContainsKeyFrame(int32_t Id) const;
    // The blob's bytes; empty when the id is not held. EReplayException when the stored length
    // is out of bounds or the bytes cannot be read (a file shorter than its index).
    std::string GetChunk(int32_t Id);
    std::string GetKeyFrame(int32_t Id);
    int32_t ScreenshotCount() const;
    // A JPEG image; empty for a number outside 0 ... count-1. No 1 MiB limit.
    std::string GetScreenshot(int32_t Id);
    // The ids held, ascending (the spectator server's chunk info, the command line).
    std::vector<int32_t> ChunkIds() const;
    std::vector<int32_t> KeyFrameIds() const;

    // (ChunkId - EndStartupChunkId - 1) div ChunksPerKeyFrame + 1, truncating toward zero.
    int32_t ChunkIdToKeyFrameId(int32_t ChunkId) const;
    // The first chunk from which playback can start: the first ChunkId = EndStartupChunkId + 1
    // + k * ChunksPerKeyFrame below EndGameChunkId whose chunks ChunkId ... ChunkId +
    // ChunksPerKeyFrame - 1 and whose key frame are held. Unchanged when there is none.
    void UpdateFirstAvailable();
    // Playback can start at the first chunk of play.
    bool CompleteFromStart() const { return FirstAvailableChunkId == EndStartupChunkId + 1; }

    // Sizes Bytes to Length; EReplayException "Array size too large (<Length>)" when Length is
    // negative or above MaxBlobLength. Every length read from a replay file goes through it.
    static void SetByteLength(std::string& Bytes, int64_t Length);

    // Fills MetaData for a new recording (the recorder only). The installed game's file version
    // and MD5 come from the game installation.
    void InitializeMetaData(const std::string& InstalledClientVersion,
                            const std::string& InstalledClientHash);
    // The spectator metadata a replay without its own gets.
    Halix::TJson DefaultSpectatorMetaData() const;

    // The spectator active-game shape the current-game model consumes.
    Halix::TJson GetGameInfo() const;
    // Stores a new title (formats that keep one override it).
    virtual void UpdateName(const std::string& NewName);

    // Ends in ".replay", ".lrf" or ".rofl" (case-sensitive), or is a remote replay.
    static bool IsReplayName(std::string_view Name);
    static bool IsRemoteReplay(std::string_view Name); // starts with "remote://"

    // The program's user, as GetMatch sees it. Seam until the environment keeps DefaultAccount:
    // start-up and the account detection set it.
    static TAccount ReplayUserAccount();
    static void SetReplayUserAccount(const TAccount& Account);

  protected:
    // The format's reader. Raises EReplayException (or another exception) on malformed data.
    // Runs under WriteSection with FAccess already raised to the requested level.
    virtual void LoadContent() = 0;
    // The bytes of a blob; the default reads FStream. Runs under WriteSection.
    virtual std::string ReadBlob(const TReplayData& Data);
    // ChunkInterval, KeyFrameInterval and ChunksPerKeyFrame from SpectatorMetaData. A stored
    // interval that is zero, negative or leaves a key frame shorter than a chunk would make the
    // quotient 0 and the first-available search endless: such values fall back to the defaults.
    void ApplyIntervals();
    // Reads an index entry's bytes, bounded by MaxBlobLength.
    std::string ReadIndexed(const std::map<int32_t, TReplayData>& Index, int32_t Id);
    // For LoadContent: see IdentityRead and Damage.
    void MarkIdentityRead() { FIdentityRead = true; }
    void NoteDamage(std::string What);

    std::unique_ptr<TReplayStream> FStream;
    TReplayAccess FAccess = TReplayAccess::None;
    std::map<int32_t, TReplayData> FChunks;
    std::map<int32_t, TReplayData> FKeyFrames;
    std::vector<TReplayData> FScreenshots; // index = screenshot number

  private:
    std::string FLoadError;
    bool FIdentityRead = false;
    std::vector<std::string> FDamage;
};

// The players of a metadata document ("players"): the champion of one (by "championId", else by
// the name in "champion"), and the 0-based position of User among them (by summoner name), or -1.
TChampion MetaDataPlayerChampion(const Halix::TJson& Player);
int32_t MetaDataPlayerPosition(const Halix::TJson& Players, const TAccount& User);

// The metadata document of a new replay object: four empty arrays.
Halix::TJson EmptyReplayMetaData();
// "Jan 1, 1970 12:00:00 AM"-style spectator metadata for GameId in Server.
Halix::TJson DefaultSpectatorMetaDataFor(int64_t GameId, const TServer& Server);
// The current local wall clock counted as if it were UTC, in seconds (the metadata "timestamp"
// of a new file).
int64_t LocalTimestampNow();

} // namespace Qorva
