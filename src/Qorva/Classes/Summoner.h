#pragma once
// One player as the web API facade delivers him (TSummoner), with his ranked positions
// (TQueueRating), per-season results (TSeasonInfo) and the game used to read a past season's
// tier (TCurrentSeasonGame). Plain value records: each worker thread fills its own summoner.
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Utils/LoLTables.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Qorva {

// Seasons with ranked data run from FirstRankedSeason to CurrentSeason.
inline constexpr int32_t FirstRankedSeason = 4;
inline constexpr int32_t CurrentSeason = 8;

// Tier codes: 0 unranked, 1 BRONZE ... 5 DIAMOND, 6 MASTER, 7 CHALLENGER. Exact,
// case-sensitive lookup; unknown or empty text gives 0.
int32_t TierFromText(std::string_view Text);
// "I" 1 ... "V" 5, anything else 0.
int32_t DivisionFromText(std::string_view Text);
// The localisation key of a tier code ("Divisions.Gold"); "Divisions.Unranked" out of range.
std::string TierNameKey(int32_t Tier);

struct TSeasonInfo {
    int32_t Wins = 0; // ranked games of the season, summed over all queues
    int32_t Losses = 0;
    int32_t Tier = 0;
    bool StatsLoaded = false; // Wins and Losses are known
    bool TierLoaded = false;  // Tier has been looked up
};

struct TQueueRating {
    TQueue Queue;
    int32_t Tier = 0;
    int32_t Division = 0;
    int32_t LeaguePoints = 0;
    int32_t SeriesWins = 0;
    int32_t SeriesLosses = 0;
    int32_t SeriesTarget = 0;
    bool Valid = false; // the summoner has a position in this queue

    // One number ordering all positions: Bronze V 0 LP is 0, Diamond I 100 LP is 2500, Master and
    // Challenger 2500 + LP.
    int32_t Rating() const;
    // "Gold II (45 LP)" up to 2500; above it the Challenger name with Rating() - 2500 points.
    std::string RatingText() const;
};

struct TCurrentSeasonGame {
    int64_t GameId = 0;
    TChampion Champion;
    TServer Server; // platform id of the game
};

class TSummoner {
  public:
    TAccount Account;
    TChampion Champion;
    int32_t ProfileIconId = 0;
    int32_t Level = 0;
    int32_t TeamId = 0; // 1 or 2
    int32_t Role = 0;   // 1 Top, 2 Mid, 3 Jungle, 4 AD carry, 5 Support
    int32_t RecentWins = 0;
    int32_t RecentLosses = 0;
    int32_t Index = 0; // 1..10 in the game's player list
    int32_t MasteryLevel = 0;
    int32_t MasteryScore = 0;
    int32_t Spell1Id = 0;
    int32_t Spell2Id = 0;
    int32_t PrimaryPath = 0;
    int32_t SecondaryPath = 0;
    int32_t Keystone = 0;
    // Seasons FirstRankedSeason..CurrentSeason; reach them through Season().
    std::array<TSeasonInfo, CurrentSeason - FirstRankedSeason + 1> SeasonInfo{};
    TQueueRating SoloQueueRating;
    TQueueRating FlexRating5v5;
    TQueueRating FlexRating3v3;
    // Recent ranked games per role; RoleGames[Role - 1].
    std::array<int32_t, 5> RoleGames{};
    bool Bot = false; // every retrieval succeeds at once without a request
    TCurrentSeasonGame CurrentSeasonGame;

    TSummoner() = default;
    // A summoner that only knows its account.
    explicit TSummoner(TAccount Account);
    // A player of a game: Index 1..10, TeamId 1..2 (std::invalid_argument "Invalid summoner
    // parameters: <Index>/<TeamId>" otherwise). The current season's tier counts as looked up:
    // its rank comes from SoloQueueRating.
    static TSummoner Create(const TAccount& Account, int32_t ChampionId, int32_t Index, int32_t TeamId);

    // The entry of a season in FirstRankedSeason..CurrentSeason (std::out_of_range otherwise).
    TSeasonInfo& Season(int32_t Number);
    const TSeasonInfo& Season(int32_t Number) const;
};

} // namespace Qorva
