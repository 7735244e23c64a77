#pragma once
// Recording a running game into an LRF file: one managed thread per game id polls the region's
// spectator server for the game's chunk information, stores every chunk and key frame as soon
// as it is announced, takes screenshots of the game window at intervals and, after the game,
// waits for the end-of-game statistics before it finishes the file (compacted: the room kept
// for further records does not stay).
//
// The class operations (Terminate, CancelTermination, RetrieveGameStats, SignalNoStats) are
// keyed by game id and do nothing when no recorder exists for it. docs/Recorder.md describes the
// polling and the give-up rule.
//
// Threads: each recorder body runs on its own thread; the class operations may be called from
// any thread and only set flags, times and the statistics event of the recorder found in the
// registry, under the registry's lock. Recorders share nothing but the registry.
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace Qorva {

class TLRFReplay;

namespace SettingKey {
inline const Halix::TSettingKey<bool> AddScreenshots{"Replays", "AddScreenshots", true};
inline const Halix::TSettingKey<int32_t> ScreenshotQuality{"Replays", "ScreenshotQuality", 90};
// Seconds between two screenshots (the settings page keeps it at 60 or more).
inline const Halix::TSettingKey<int32_t> ScreenshotFrequency{"Replays", "ScreenshotFrequency", 300};
} // namespace SettingKey

// Window capture is the UI's business: the desktop program registers a source that grabs the
// game window as JPEG. Without one MakeScreenshot takes no screenshot.
class IScreenshotSource {
  public:
    virtual ~IScreenshotSource() = default;
    // JPEG bytes of the process's main window at Quality (1 ... 100); empty when it cannot be
    // captured (no display, no window). Throws std::bad_alloc when memory runs out.
    virtual std::string CaptureWindowJpeg(const Halix::TProcessInfo& Process, int32_t Quality) = 0;
};
// Installs Source (not owned; nullptr removes it).
void SetScreenshotSource(IScreenshotSource* Source);
// Captures the game window through the registered source and appends it to Replay (writable).
// True when a screenshot was stored.
bool MakeScreenshot(TLRFReplay& Replay, const Halix::TProcessInfo& Process, int32_t Quality);

// What a recording asks of parts that live elsewhere (the current game, the game list, the
// game-running service). An empty hook answers "no" and is otherwise skipped.
struct TRecorderHooks {
    std::function<bool()> GameOngoing;               // the current game is being played
    std::function<bool()> ScreenshotReady;           // its log reported the start of play
    std::function<Halix::TProcessInfo()> GameWindow; // the game's process
    // The current game's replay file name (at the start and when a termination is cancelled).
    std::function<void(int64_t GameId, const std::string& FileName)> ReplayFileChosen;
    // The game list (marshalled to the UI thread by the hook): a chunk was stored, a stub row was
    // added for the game, screenshots were added.
    std::function<void(int64_t GameId)> ChunkStored;
    std::function<void(int64_t GameId)> StubAdded;
    std::function<void(int64_t GameId)> ScreenshotAdded;
};
// Installs the hooks every recorder started afterwards uses. Main thread, before recording.
void SetRecorderHooks(TRecorderHooks Hooks);

// The recorder's clocks. Tests shorten them; the logic stays the same.
struct TRecorderTimings {
    std::chrono::milliseconds Idle{200};             // sleep between two turns of the loop
    std::chrono::milliseconds PollMargin{100};       // added to the server's "nextAvailableChunk"
    std::chrono::milliseconds EmptyPollDelay{60000}; // after an answer without a chunk
    std::chrono::milliseconds FirstScreenshot{20000};
    std::chrono::milliseconds ScreenshotRetry{2000}; // the game has not started its play yet
    std::chrono::milliseconds ScreenshotInterval{0}; // 0: the setting (seconds)
    std::chrono::milliseconds StatsWait{600000};     // the wait for statistics after the game
    std::chrono::milliseconds StatsWaitSlice{2000};
};

struct TRecordingRequest {
    int64_t GameId = 0;
    TServer Server;
    std::string SpectatorKey;
    TAccount Account;
    bool Spectator = false;
    Halix::TJson PlayerList = Halix::TJson::array(); // the players of the current game
    int32_t Queue = -1;
    int32_t Map = -1;
    // The installed game's version and file hash, for the metadata of a new file.
    std::string ClientVersion;
    std::string ClientHash;
    std::string FileName;      // empty: RecordingFileName(GameId, Server)
    std::string SpectatorBase; // empty: SpectatorUrlOf(Server)
    TRecorderTimings Timings;
    // Called on the recorder's thread when the game has ended (every chunk to the end is held
    // or given up) and the statistics are awaited.
    std::function<void(int64_t GameId)> GameEnded;
    // Called on the recorder's thread after each stored chunk: highest chunk held, the game's
    // end chunk (0 while unknown).
    std::function<void(int32_t Chunk, int32_t EndChunk)> Progress;
};

// ReplayDirectory() + "replay_" + GameId + "_" + the region's short code upper-cased + ".lrf".
std::string RecordingFileName(int64_t GameId, const TServer& Server);

class TReplayRecorder : public Halix::TManagedThread {
  public:
    // Starts a recording on a new thread. False (logged) when a recorder already runs for the
    // game id, the game id is not positive, or the file cannot be opened for writing.
    static bool Create(TRecordingRequest Request);

    using Halix::TManagedThread::Terminate;
    // Schedules the end DelaySeconds from now.
    static void Terminate(int64_t GameId, int32_t DelaySeconds);
    // Cancels a scheduled end (the game goes on: a reconnect) and wakes the recorder.
    static void CancelTermination(int64_t GameId);
    // Copies the game's statistics from the match database into the metadata (with Title as the
    // replay's name), then ends the wait for statistics (also when there are none).
    static void RetrieveGameStats(int64_t GameId, const std::string& Title);
    // Ends the wait for statistics without any.
    static void SignalNoStats(int64_t GameId);
    // Stops the recording at once (the file keeps what was stored; no compaction).
    static void Abort(int64_t GameId);
    static bool IsRecording(int64_t GameId);
    // True while any recorder is registered.
    static bool RecordingsOngoing();
    // The file a running recorder writes; empty when none runs for the game id.
    static std::string FileNameOf(int64_t GameId);

    ~TReplayRecorder() override;

  protected:
    void Execute() override;

  private:
    explicit TReplayRecorder(TRecordingRequest Request);
    class TSession;
    void Finish();
    bool EndDue() const;
    bool Continued() const; // an end was scheduled and then cancelled

    TRecordingRequest FRequest;
    TRecorderHooks FHooks;
    bool FAddScreenshots = true;
    int32_t FScreenshotQuality = 90;
    int64_t FScreenshotIntervalMs = 300000;
    std::string FWindowMode; // the game's "WindowMode": "0" is full screen
    std::string FFileName;
    TLRFReplay* FReplay = nullptr;          // held through the provider at level 3
    std::atomic<int64_t> FTerminateTime{0}; // steady-clock ms
    std::atomic<bool> FTerminateScheduled{false};
    std::atomic<bool> FTerminationCancelled{false};
    Halix::TManualResetEvent FGameStatsEvent{false};
    Halix::TManualResetEvent FWake{false};
};

} // namespace Qorva
