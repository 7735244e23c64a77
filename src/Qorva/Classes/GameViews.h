#pragma once
// What the game services show over the game: the statistics overlay and the death recap. The
// overlays are the UI's; the desktop program registers its implementation at start-up, tests a
// recording fake. Without one, nothing is shown.
//
// Threads: every call is made on the main thread (the services reach it with a synchronized
// call); implementations need no locking of their own.
#include "Qorva/Classes/Summoner.h"

#include <cstdint>
#include <string>

namespace Qorva {

// The values one team's averages row shows (over its players that are not bots).
struct TTeamAverages {
    int32_t Summoners = 0;   // players counted
    int32_t LevelSum = 0;    // their levels
    int32_t SoloRatings = 0; // valid solo-queue positions and the sum of their rank values
    int32_t SoloRatingSum = 0;
    int32_t FlexRatings = 0; // the same for flex 5v5
    int32_t FlexRatingSum = 0;
    int32_t SeasonWins = 0; // of the selected season
    int32_t SeasonLosses = 0;
    int32_t RoleGames = 0;    // recent games in each player's assigned role
    int32_t AllRoleGames = 0; // recent games in all five roles
    int32_t RecentWins = 0;
    int32_t RecentLosses = 0;
};

class IStatisticsView {
  public:
    virtual ~IStatisticsView() = default;

    // A game started: the overlay is reset for it (donator and supporter rows hidden, season
    // labels reset with the current season highlighted), and positioned when it asks for that.
    virtual void InitializeDisplay() = 0;
    // The loading message: Text, or the default message when Text is empty.
    virtual void ShowLoadingMessage(const std::string& Text) = 0;
    virtual void HideLoadingMessage() = 0;
    virtual void EnableReload(bool Enabled) = 0;
    virtual void SetProgressMaximum(int32_t Maximum) = 0;
    virtual void StepProgress() = 0;
    // The queue line ("Queue:" and the queue's display name).
    virtual void ShowQueue(const std::string& QueueName) = 0;
    // One player's row, as far as his statistics are known.
    virtual void ShowSummoner(const TSummoner& Summoner) = 0;
    // Both teams' averages; the progress bar is hidden.
    virtual void ShowAverages(int32_t Season, const TTeamAverages& Team1, const TTeamAverages& Team2) = 0;
    // The game ended: the overlay is hidden with its reload disabled and its content cleared; the
    // death recap is hidden and cleared, its death index -1.
    virtual void GameEnded() = 0;
};

// Installs View (not owned; nullptr removes it). Main thread.
void SetStatisticsView(IStatisticsView* View);
// The installed view, or nullptr. Main thread.
IStatisticsView* StatisticsView();

} // namespace Qorva
