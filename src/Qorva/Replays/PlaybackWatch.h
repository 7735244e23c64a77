#pragma once
// Follows one played replay until its game client exits: once the game's log says that the
// game loop began, the game's spectator server learns it (so a replay that starts late is
// announced whole), and when the client process has gone, the server is stopped.
// This is the part of the game-running and game-log services that playback needs; those
// services take it over once they exist. Main thread (or the one thread that owns the watch).
#include "Qorva/Replays/Playback.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace Qorva {

// Looks for "GAMESTATE_GAMELOOP Begin" in the log of a game started at Started: the newest log
// of the installed game's or of the replay client's log folders. A log last written before then
// is an earlier game's and counts only for what is appended to it afterwards. Reads only what was
// added since the last look, a bounded amount each time.
class TGameLoopWatch {
  public:
    TGameLoopWatch(bool ReplayClient, std::filesystem::file_time_type Started);
    // Looks once; true from the moment the line was seen.
    bool Check();

  private:
    bool FReplayClient;
    bool FSeen = false;
    std::filesystem::file_time_type FStarted;
    std::string FLog;     // the log being read
    uint64_t FOffset = 0; // bytes of it already searched
    std::string FCarry;   // the end of the last read, in case the line is cut there
};

class TPlaybackWatch {
  public:
    // Playback is what OpenReplayFile (or PlayReplay, StartReplay) started.
    explicit TPlaybackWatch(const TPlaybackResult& Playback);

    // Looks once; false when the game client has exited (its server is then stopped).
    bool Check();
    int32_t Process() const { return FProcess; }
    // Once the client has exited: what the user should be told, when it ended so soon after its
    // start that it never began the replay (a game that would not run); empty otherwise.
    const std::string& Problem() const { return FProblem; }

  private:
    int32_t FProcess;
    int64_t FGameId;
    std::filesystem::file_time_type FStarted;
    std::string FProblem;
    TGameLoopWatch FGameLoop;
    bool FGameLoopSeen = false;
    bool FEnded = false;
};

// Keeps a watch on a started playback, checked by a main-thread timer every CheckIntervalMs
// until its client exits (main thread). Nothing for a playback that started no client.
void WatchPlayback(const TPlaybackResult& Playback, int32_t CheckIntervalMs = 500);
// Drops every watch and its timer (main thread; at exit).
void StopWatchingPlaybacks();

} // namespace Qorva
