#pragma once
// Follows one played replay until its game client exits: once the game's log says that the
// game loop began, the current game learns its start (so a replay that starts late is announced
// whole), and when the client process has gone, the game's spectator server is stopped.
// This is the part of the game-running and game-log services that playback needs; those
// services take it over once they exist. Main thread (or the one thread that owns the watch).
#include <cstdint>
#include <filesystem>
#include <string>

namespace Qorva {

class TPlaybackWatch {
public:
    // Process is the game client OpenReplayFile (or PlayReplay) started; GameId its replay's game.
    TPlaybackWatch(int32_t Process, int64_t GameId);

    // Looks once; false when the game client has exited (its server is then stopped).
    bool Check();
    int32_t Process() const { return FProcess; }

private:
    void CheckGameLoop();

    int32_t FProcess;
    int64_t FGameId;
    std::filesystem::file_time_type FStarted;
    bool FGameLoopSeen = false;
    bool FEnded = false;
};

// Keeps a watch on a started playback, checked by a main-thread timer every CheckIntervalMs
// until its client exits (main thread).
void WatchPlayback(int32_t Process, int64_t GameId, int32_t CheckIntervalMs = 500);
// Drops every watch and its timer (main thread; at exit).
void StopWatchingPlaybacks();

// The game id of a replay file (0 when it cannot be read).
int64_t ReplayGameIdOf(const std::string& FileName);

} // namespace Qorva
