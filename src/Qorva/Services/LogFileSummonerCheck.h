#pragma once
// Reads the players of a game from the game's own log when no API knows them: every champion
// spawned is announced by a line such as
//   "... Spawning champion (Annie) with skinID 0 on team 100 for clientID 3 and summonername (Alpha) (is
//   HUMAN PLAYER)"
// and "GAMESTATE_GAMELOOP Begin" follows once all have spawned, which ends the service.
//
// Only complete lines are taken (the game may be in the middle of writing the last one), and a
// run reads at most MaxBytesPerRun, so a huge log is worked through over several runs.
//
// Threads: a threaded service; its runs are the only writers of BytesRead and Team1Count. The
// players go into the game's Summoners under its DataLock.
#include "Qorva/Classes/Game.h"
#include "Qorva/Services/Base.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Qorva {

// What one spawn line says. Team is the digit after "on team " (1 or 2 for the two teams).
struct TSpawnLine {
    std::string Champion;
    std::string Name;
    int32_t Team = 0;
    int64_t ClientId = 0; // negative for a bot; 0 when absent or not a number
};
// The spawn line's fields; nothing when Line is no spawn line. Throws std::invalid_argument
// when a spawn line lacks the champion, team or name.
std::optional<TSpawnLine> ParseSpawnLine(std::string_view Line);

class TLogFileSummonerCheckService : public TService {
  public:
    static constexpr uint64_t DefaultMaxBytesPerRun = 1 << 20;

    // Reads the log of Game (its LogName) every IntervalMs. Started only explicitly
    // (ConditionNever).
    explicit TLogFileSummonerCheckService(std::shared_ptr<TGame> Game, int32_t IntervalMs = 1000,
                                          uint64_t MaxBytesPerRun = DefaultMaxBytesPerRun);

    // Starts over at the beginning of the log.
    void Start() override;
    void PerformTask() override;

    uint64_t BytesRead() const { return FBytesRead.load(); }
    int32_t Team1Count() const { return FTeam1Count.load(); }

  private:
    // False when the line ends the service.
    bool ProcessLine(const std::string& Line);
    void AddSummoner(const TSpawnLine& Spawn);

    std::shared_ptr<TGame> FGame;
    uint64_t FMaxBytesPerRun;
    std::atomic<uint64_t> FBytesRead{0};
    std::atomic<int32_t> FTeam1Count{0};
};

} // namespace Qorva
