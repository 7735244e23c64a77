#pragma once
// What a player's row of the statistics overlay shows, gathered through the web API facade:
// his level and icon, recent results, ranked positions, role shares, the past season's tier and
// his mastery of the champion he plays. A bot, or a player without summoner id, needs no
// request: his data counts as loaded at once.
//
// Threads: each player is gathered on a thread of its own, which is the only one writing that
// TSummoner until it ends. Progress is called on that thread.
#include "Qorva/Classes/Summoner.h"

#include <cstdint>
#include <functional>

namespace Qorva {

// Steps of progress one player's gathering reports, whatever path it takes.
inline constexpr int32_t StatisticsSteps = 6;

using TProgressProc = std::function<void(int32_t Steps)>;

// Fills Summoner for the overlay showing SelectedSeason; reports StatisticsSteps steps in all.
// Failed retrievals leave their fields as they were.
void GetStatistics(TSummoner& Summoner, int32_t SelectedSeason, const TProgressProc& Progress);
// After the user picked Season: the tiers of that season and of the one before, where missing.
void ReloadRankedStats(TSummoner& Summoner, int32_t Season);
// Sets StatsLoaded and TierLoaded of every ranked season: nothing more will be asked.
void MarkAllSeasonsLoaded(TSummoner& Summoner);

} // namespace Qorva
