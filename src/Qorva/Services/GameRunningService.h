#pragma once
// The game running service: notices the game process starting and ending and turns that into
// the current game (Qorva/Classes/Game.h), its data gathering, its course (game loop, a replay's
// server; Qorva/Replays/PlaybackWatch.h) and, when it ends, its end-of-game data in the match
// database (FinalizeRecording).
//
// Threads: the service runs on a worker every 5 s (one run at a time) and reaches the overlay
// through synchronized calls; gathering and the end-of-game work run on managed threads, which
// share the game object with the service and the UI (std::shared_ptr: the last holder frees it).
#include "Halix/Classes/SettingValue.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Services/ClientServices.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace Qorva {

class TGameCourse;
struct TStartupStep;

// What other areas do for a game that the service starts. Installed at start-up.
struct TGameServiceHooks {
    // Gathers the players and their statistics of a started game; runs on a managed thread, the
    // game is Gathering until it returns (the game does not end before that). None: nothing is
    // gathered.
    std::function<void(std::shared_ptr<TGame>)> GatherData;
};
// Any thread; a game started later uses the new hooks.
void SetGameServiceHooks(TGameServiceHooks Hooks);
TGameServiceHooks GameServiceHooks();

// The waits of the end-of-game work; tests shorten them.
struct TFinalizeTimings {
    std::chrono::milliseconds FirstWait{10000}; // before the first attempt
    std::chrono::milliseconds RetryWait{90000}; // after each of the first four failures
};

// What a game's command line tells about it (items split at `" "`; item 4 holds the mode).
struct TGameCommandLine {
    bool Spectator = false; // "spectator ..." or "replay ..." with a numeric game id
    bool Local = false;     // served by this program's replay server ("127.0.0.1:")
    std::string SpectatorKey;
    std::string Platform;
    int64_t GameId = 0;
    int64_t PlayerId = 0; // a played game: the user's player id; 0 unknown
};
TGameCommandLine ParseGameCommandLine(std::string_view CommandLine);
// Applies a parsed command line to Game: an observed game takes its id, key and region (and the
// spectated account when there is one); a played game the user's account and the player id.
void ApplyGameCommandLine(TGame& Game, const TGameCommandLine& Parsed);

class TGameRunningService final : public TLoLProcessRunningService {
  public:
    // ProcessName empty: the installed game's executable (GamePaths().GameExeName).
    explicit TGameRunningService(std::string ProcessName = {}, TFinalizeTimings Timings = {});
    ~TGameRunningService() override;
    void PerformTask() override;
    // The replay client is no installation: only the game's own path reveals the root. The
    // user's account is evaluated first (the game may have been started from a new session).
    void ValidateRootFolder() override;

  protected:
    std::string WatchedProcessName() const override;

  private:
    void GameStarted(const Halix::TProcessInfo& Info);
    void GameEnded(const std::shared_ptr<TGame>& Game);

    std::string FGameProcessName;
    TFinalizeTimings FTimings;
    std::mutex FCourseLock;               // guards FCourse (runs never overlap; the destructor)
    std::unique_ptr<TGameCourse> FCourse; // the current game's
};

// The end-of-game work for Game, which has just ended: its match data retrieved (up to five
// attempts) into the match database and handed to its recorder, or the recorder told there is
// none. Waits end at once when the thread is asked to stop. A managed thread.
void FinalizeRecording(const std::shared_ptr<TGame>& Game, const TFinalizeTimings& Timings = {});

// The start-up step "game services": the League client, settings, game and crash-uploader
// services.
TStartupStep GameServicesStep();

} // namespace Qorva
