#pragma once
// The model of the running game. There is always exactly one current game object: it is idle
// until the game running service replaces it when a game starts, and the replaced object lives on
// as long as a thread still holds it (its end-of-game work, the recorder's hooks).
//
// Threads: the flags and numbers are atomics that any thread reads and writes. The other values
// (region, game info, process, players, account, queue, names) are written by the game running
// service and the gathering thread and read by the UI and the end-of-game thread: hold DataLock
// while touching them, and never call out (views, the network) while holding it.
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/Signal.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Classes/Summoner.h"
#include "Qorva/Utils/LoLTables.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Qorva {

namespace SettingKey {
// The League client's local game id minus the publisher's game id on this installation's region;
// learned whenever both are known.
inline const Halix::TSettingKey<int64_t> LocalGameIdDif{"General", "LocalGameIdDif", 790268200};
// The replay page's boxes: record replays; gather end-of-game statistics; both also for spectated
// games.
inline const Halix::TSettingKey<bool> RecordReplays{"Replays", "Enabled", true};
inline const Halix::TSettingKey<bool> StatsEnabled{"Replays", "StatsEnabled", true};
inline const Halix::TSettingKey<bool> RecordSpectator{"Replays", "RecordSpectator", true};
} // namespace SettingKey

// [General] LocalGameIdDif.
int64_t LocalGameIdDif();
// Logs "GameId diff: <Difference>" and stores it. Any thread.
void StoreLocalGameIdDif(int64_t Difference);

class TGame {
  public:
    // Idle: no process, GameInfo {}, the unknown queue, the current season selected.
    TGame();
    TGame(const TGame&) = delete;
    TGame& operator=(const TGame&) = delete;

    std::atomic<bool> Ongoing{false};                   // the game process runs and this object describes it
    std::atomic<bool> Observer{false};                  // the user watches (spectator or replay)
    std::atomic<bool> Replay{false};                    // a replay (local spectator server or replay client)
    std::atomic<bool> Gathering{false};                 // its data is being gathered
    std::atomic<bool> ReplayClient{false};              // the process is the patched replay client
    std::atomic<bool> ScreenshotReady{false};           // the game log reported the start of play
    std::atomic<bool> IsCoOp{false};                    // against bots: not recorded
    std::atomic<bool> DeferCleanup{false};              // ended, its end-of-game thread still works with it
    std::atomic<bool> Submitted{false};                 // counted by the visitor counter
    std::atomic<bool> IdPossiblyInvalid{false};         // the spectator service did not confirm Id
    std::atomic<int64_t> Id{0};                         // the publisher's game id; 0 unknown
    std::atomic<int32_t> Map{0};                        // 0 unknown
    std::atomic<int32_t> SelectedSeason{CurrentSeason}; // the season the overlay shows
    // Game-clock time at which the game loop began; 0 until the game's log reports it. Written
    // by the thread that reads the game log, read by the spectator server's connection threads.
    std::atomic<int32_t> StartTimestamp{0};

    // Guards the values below.
    mutable std::mutex DataLock;
    TServer Server;
    // The game in the shape of the spectator service's "current game" answer; {} when unknown.
    Halix::TJson GameInfo = Halix::TJson::object();
    Halix::TProcessInfo ProcessInfo;
    // At most 10 players, at most 5 per team, in the order found. Shared so that a statistics
    // thread keeps its player when the list is cleared under it.
    std::vector<std::shared_ptr<TSummoner>> Summoners;
    TAccount Account; // the user, or the spectated player
    TQueue Queue;
    std::string LogName;      // the game's log file
    std::string SpectatorKey; // the spectator encryption key
    std::string FileName;     // this game's replay file (the recorder's)
    // The translation procedures that show the overlay again in a new language (the averages,
    // each player's row); dropped with the players and with the game.
    std::vector<Halix::TScopedConnection> Translations;

    // Forgets what gathering found, so that it can start over (failed gathering, the overlay's
    // reload): a game that is not a replay loses its game info and its queue becomes the
    // unknown one; the players are dropped in any case. Any thread; takes DataLock.
    void ResetWhileRunning();

    struct TPreparedGameInfo {
        Halix::TJson GameInfo;
        std::chrono::steady_clock::time_point Arrival;
    };
    // Stores GameInfo and the time of its arrival, replacing what was prepared before. Called
    // when the user starts spectating or plays a replay, on that caller's thread.
    static void PrepareGameInfo(const Halix::TJson& GameInfo);
    // The prepared game info, when any; readers get their own copy.
    static std::optional<TPreparedGameInfo> PreparedGameInfo();
    // Forgets the prepared game info (tests).
    static void ClearPreparedGameInfo();

    // The League client's credentials event of the game it starts ("body.gameId",
    // "body.observerEncryptionKey") and its arrival. Stored on the event socket's thread.
    struct TClientCredentials {
        Halix::TJson Data;
        std::chrono::steady_clock::time_point Arrival;
    };
    static void StoreClientCredentials(const Halix::TJson& Data);
    static std::optional<TClientCredentials> ClientCredentials();
    static void ClearClientCredentials();
};

// The current game object; never null. Any thread may take it and keep it while it works with it.
std::shared_ptr<TGame> CurrentGame();
// Replaces the current game (the game running service, at game start; tests). Null installs a
// fresh idle game.
void SetCurrentGame(std::shared_ptr<TGame> Game);

} // namespace Qorva
