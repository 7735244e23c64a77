/*
 * Gathers one player's overlay data through TLoLAPI in a fixed order and reports progress after
 * each step, so the steps always sum to StatisticsSteps. Bots and players without a positive id
 * report 6 at once; players below RankedLevel report 1+1+3+1; the others report 1+1+1+1+1+1. Below
 * RankedLevel the ranked requests are skipped and every season is marked loaded. ReloadRankedStats
 * later fetches only the missing tiers of a picked season and the one before it.
 */
#include "Qorva/LoLAPI/SummonerStatistics.h"

#include "Qorva/LoLAPI/LoLAPI.h"

namespace Qorva {

namespace {

constexpr int32_t RankedLevel = 30;

void Report(const TProgressProc& Progress, int32_t Steps)
{
    if (Progress)
        Progress(Steps);
}

bool InRankedSeasons(int32_t Season)
{
    return Season >= FirstRankedSeason && Season <= CurrentSeason;
}

} // namespace

void MarkAllSeasonsLoaded(TSummoner& Summoner)
{
    for (TSeasonInfo& Info : Summoner.SeasonInfo) {
        Info.StatsLoaded = true;
        Info.TierLoaded = true;
    }
}

void GetStatistics(TSummoner& Summoner, int32_t SelectedSeason, const TProgressProc& Progress)
{
    if (Summoner.Bot || Summoner.Account.Id() <= 0) {
        MarkAllSeasonsLoaded(Summoner);
        Report(Progress, StatisticsSteps);
        return;
    }
    // The level decides the ranked path below, so a summoner without name or level is completed
    // first.
    if (Summoner.Account.Name().empty() || Summoner.Level == 0)
        TLoLAPI::RetrieveSummonerInfoById(Summoner);
    Report(Progress, 1);
    TLoLAPI::RetrieveRecentResults(Summoner);
    Report(Progress, 1);
    if (Summoner.Level < RankedLevel) {
        MarkAllSeasonsLoaded(Summoner);
        Report(Progress, 3);
    } else {
        TLoLAPI::RetrieveLeagues(Summoner);
        Report(Progress, 1);
        TLoLAPI::RetrieveRoleStats(Summoner);
        Report(Progress, 1);
        // Example: with season 8 selected and in range, the tier of season 7 is requested. The
        // first ranked season has no season before it.
        if (SelectedSeason > FirstRankedSeason && InRankedSeasons(SelectedSeason))
            TLoLAPI::RetrievePastSeasonTier(Summoner, SelectedSeason - 1);
        Report(Progress, 1);
    }
    TLoLAPI::RetrieveChampionMastery(Summoner);
    Report(Progress, 1);
}

void ReloadRankedStats(TSummoner& Summoner, int32_t Season)
{
    if (!InRankedSeasons(Season))
        return;
    if (Summoner.Bot || Summoner.Account.Id() <= 0) {
        MarkAllSeasonsLoaded(Summoner);
        return;
    }
    if (!Summoner.Season(Season).TierLoaded)
        TLoLAPI::RetrievePastSeasonTier(Summoner, Season);
    // Season - 1 is asked only while it is still a ranked season.
    if (Season >= FirstRankedSeason + 1 && !Summoner.Season(Season - 1).TierLoaded)
        TLoLAPI::RetrievePastSeasonTier(Summoner, Season - 1);
}

} // namespace Qorva
