#pragma once
// One game's course from its start to its end, decided in one place for played, spectated and
// replayed games alike (TGameCourse): once the game's log says that the game loop began, a
// replay's spectator server learns it (so a replay that starts late is announced whole), and when
// the game's process has gone, that server is stopped and the replay no longer plays.
// The desktop program keeps one course per game in its game running service
// (Qorva/Services/GameRunningService.h); the command line's "play" follows the client it started
// with TPlaybackWatch, a course plus the client's process. The thread that owns a course (or a
// watch) is the only one that calls it.
#include "Qorva/Replays/Playback.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Qorva {

inline constexpr std::string_view GameLoopLine = "GAMESTATE_GAMELOOP Begin";
// The game shows the playing field: screenshots are worth taking from now on.
inline constexpr std::string_view PlayStartedLine = "PlayGame Started";

// Looks for Line (the game loop's beginning unless told) in the log of a game started at
// Started: the newest log
// of the installed game's or of the replay client's log folders. A log last written before then
// is an earlier game's and counts only for what is appended to it afterwards. Reads only what was
// added since the last look, a bounded amount each time.
class TGameLoopWatch {
  public:
    TGameLoopWatch(bool ReplayClient, std::filesystem::file_time_type Started,
                   std::string Line = std::string(GameLoopLine));
    // Looks once; true from the moment the line was seen.
    bool Check();

  private:
    bool FReplayClient;
    std::string FLine;
    bool FSeen = false;
    std::filesystem::file_time_type FStarted;
    std::string FLog;     // the log being read
    uint64_t FOffset = 0; // bytes of it already searched
    std::string FCarry;   // the end of the last read, in case the line is cut there
};

// Started, loop begun, ended: the state of one game. GameId selects the replay server of a
// replay (0: none known); nothing is served for a game that is not a replay.
class TGameCourse {
  public:
    TGameCourse(int64_t GameId, bool Replay, bool ReplayClient, std::filesystem::file_time_type Started);

    // Looks at the game's log once, until the game loop began; a replay's server learns it then.
    // True from that moment on.
    bool CheckGameLoop();
    // Looks at the game's log once, until it reported the start of play. True from then on.
    bool CheckPlayStarted();
    // The game's process has gone: a replay's server is stopped and ConditionReplayPlaying
    // cleared. Returns what the user should be told when a replay ended so soon after its start
    // that it never began (a game that would not run); empty otherwise. Once.
    std::string End();

    int64_t GameId() const { return FGameId; }
    bool LoopBegan() const { return FLoopBegan; }
    bool Ended() const { return FEnded; }

  private:
    int64_t FGameId;
    bool FReplay;
    std::filesystem::file_time_type FStarted;
    TGameLoopWatch FGameLoop;
    TGameLoopWatch FPlay;
    bool FLoopBegan = false;
    bool FPlayStarted = false;
    bool FEnded = false;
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
    std::string FProblem;
    TGameCourse FCourse;
};

// Keeps a watch on a started playback, checked by a main-thread timer every CheckIntervalMs
// until its client exits (main thread). Nothing for a playback that started no client.
void WatchPlayback(const TPlaybackResult& Playback, int32_t CheckIntervalMs = 500);
// Drops every watch and its timer (main thread; at exit).
void StopWatchingPlaybacks();

} // namespace Qorva
