#pragma once
// The program's own replay file (".lrf"): the metadata JSON, every spectator-protocol exchange
// the recorder made (request line + response body) and the JPEG screenshots of the game.
//
//   0      00 0B 01 00        (byte 1 is the format mark; writers always write these four)
//   4      u32 M              metadata length
//   8      M bytes            metadata JSON, UTF-8 (Replay.h MetaData)
//   D=8+M  "stream" region    9 zero bytes, then records back to back
//   ...    screenshots        JPEG images, each where its "s<i>" entry of "dataIndex" says
//
// Record: 4 zero bytes, u32 Q, Q bytes request line, 0x0A, 4 zero bytes, u32 L, L bytes body,
// 0x0A. "dataIndex" = [{"Key":"stream","Value":{"offset":0,"size":S}}, {"Key":"s0",...}, ...],
// offsets relative to D. docs/Replays.md describes how additions are saved.
//
// Saving never breaks the file on disk: a new record is written past the published end of the
// stream and flushed, and only then does a single small write of the stream size in the
// metadata publish it; any other change (new screenshots, other metadata) writes a complete new
// file beside the old one and renames it over. A kill or crash at any moment leaves the last
// published file. Readers at levels 1 and 2 index positions and read a blob only when asked.
//
// Threads: as TReplay. The adding operations run on the recorder's (or a converter's) thread
// and block readers only while they touch the file.
#include "Halix/Utils/RandomAccessFile.h"
#include "Qorva/Replays/Replay.h"

#include <map>
#include <string>

namespace Qorva {

// The name of the next temporary file a save of FileName writes beside it.
std::string LRFTemporaryName(const std::string& FileName);
// Removes the temporary files a killed writer left beside FileName: exactly the names
// LRFTemporaryName makes (also of a temporary, as a conversion leaves), except those of this
// process, which a live writer may hold. Opening a file for writing calls it. The count removed.
int32_t RemoveStaleLRFTemporaries(const std::string& FileName);

class TLRFReplay : public TReplay {
  public:
    explicit TLRFReplay(std::string FileName);
    ~TLRFReplay() override;

    int32_t DataOffset = 4;        // D
    int64_t ScreenshotOffset = 13; // first screenshot byte (the end of the stream area)

    // Writing operations: level 3 (write) only, else EReplayException "Invalid access rights
    // to save replay". Each saves the file (UpdateMetaData) before it returns.
    void AddChunk(int32_t Id, std::string_view Data);
    void AddKeyFrame(int32_t Id, std::string_view Data);
    // One record. A body above MaxBlobLength is refused (EReplayException): no reader would
    // load the file again.
    void AddData(std::string_view Query, std::string_view Data);
    void AddSpectatorMetaData(const Halix::TJson& Data);
    void AddObserverVersion(const std::string& Version);
    // Appends a JPEG image as the next screenshot (bytes stored as given; one above
    // MaxScreenshotLength is refused with EReplayException).
    void AddScreenshot(std::string_view Jpeg);
    // Saves header and metadata (nothing while GameId is 0 or SpectatorKey is empty). Failures
    // are logged ("Error saving replay file (...)"); the next update saves again.
    void UpdateMetaData();
    void UpdateName(const std::string& NewName) override;
    // Writes the file without the room kept for further records (a finished recording, a
    // converted file). False when it could not be saved.
    bool Compact();
    // For a file that counts only once it is complete (a conversion writes a temporary one):
    // while set, records are written without flushing or publishing them and screenshots wait
    // in memory, instead of each addition being saved for good; Compact then writes the whole
    // file once. Meanwhile the file on disk holds only what was published before.
    void SetDeferredSaves(bool Deferred);
    // Why the last save failed; empty when it succeeded.
    const std::string& LastSaveError() const { return FLastSaveError; }

    // The stream area reaches past the end of the file (a truncated file): its last records
    // are missing (Damage() says so too). Set by the level-2 and level-3 readers.
    bool StreamTruncated() const { return FStreamTruncated; }
    // The fixed width of the stream size in the saved metadata.
    static constexpr int32_t SizeFieldWidth = 16;

  protected:
    void LoadContent() override;
    std::string ReadBlob(const TReplayData& Data) override;

  private:
    // The steps of LoadContent: forget what was loaded; read the header and the metadata (the
    // identity fields come from it) and return where the stream area starts; index the
    // stream's records and the screenshots that "dataIndex" names; for a writer, empty the
    // screenshots whose bytes lie past the end of the file.
    void ResetContent();
    int64_t ReadHeaderAndMetadata(const TReplayStream& Source);
    void ReadDataIndex(const TReplayStream& Source, int64_t DataStart, int64_t FileSize);
    void EmptyLostScreenshots(int64_t FileSize);
    // Indexes the records from Pos up to End (the stream size the index names); a file that
    // ends before End is noted as damage, a malformed record fails the load.
    void ReadStreamArea(const TReplayStream& Source, int64_t Pos, int64_t End, int64_t FileSize);
    // One record: the observer version, the spectator metadata, or a chunk or key frame.
    void ReadRecord(const TReplayStream& Source, const std::string& Line, int64_t Body, uint32_t BodyLength);
    void RequireWrite() const;
    // Appends a record to the unsaved part of the stream; returns the body's position.
    int64_t AppendRecord(std::string_view Query, std::string_view Data);
    // A chunk (IsChunk) or key frame not held yet, appended and published.
    void AddBlob(bool IsChunk, int32_t Id, std::string_view Data);
    std::string RequestLine(const char* Kind, int32_t Id) const;
    bool SaveLocked();
    bool PublishAppended();
    bool AppendUnpublished();
    bool RewriteFile(int64_t Gap);
    Halix::TJson BuildDataIndex(int64_t StreamSize, int64_t FirstShotOffset) const;
    static std::string MetaKey(Halix::TJson Doc);

    Halix::TRandomAccessFile FFile;
    bool FHasFile = false;
    int64_t FStreamEnd = 13;     // logical end of the stream, unsaved records included
    int64_t FDiskStreamEnd = 13; // end of the stream bytes saved in the file
    std::string FPending;        // bytes of [FDiskStreamEnd, FStreamEnd)
    std::map<int32_t, std::string> FUnsavedShots;
    int64_t FShotAreaStart = -1; // first screenshot byte in the file; -1 when none is saved
    int64_t FSizePatchPos = -1;  // where the stream size's digits lie; -1 forces a rewrite
    std::string FPublishedKey;   // the saved metadata with the stream size left out
    bool FStreamTruncated = false;
    bool FDeferred = false;
    std::string FLastSaveError;
};

} // namespace Qorva
