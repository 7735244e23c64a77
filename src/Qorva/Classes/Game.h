#pragma once
// The model of the running game. There is always exactly one current game object: it is idle
// until the game running service replaces it when a game starts.
//
// Only a little is here so far: the game clock time at which the game loop began (for the game
// services and overlays; a replay's spectator server keeps its own "game loop began" state, per
// playback) and the game info handed over before a replay or a spectated game starts, so that
// the overlays know the players.
#include "Halix/Utils/Json.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace Qorva {

class TGame {
  public:
    TGame() = default;
    TGame(const TGame&) = delete;
    TGame& operator=(const TGame&) = delete;

    // Game-clock time at which the game loop began; 0 until the game's log reports it. Written
    // by the thread that reads the game log, read by the spectator server's connection threads.
    std::atomic<int32_t> StartTimestamp{0};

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
