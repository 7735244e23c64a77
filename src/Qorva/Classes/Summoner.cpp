#include "Qorva/Classes/Summoner.h"

#include "Halix/Utils/Localization.h"

#include <array>
#include <stdexcept>

namespace Qorva {

namespace {

constexpr std::array<const char*, 8> TierTexts = {"",         "BRONZE",  "SILVER", "GOLD",
                                                  "PLATINUM", "DIAMOND", "MASTER", "CHALLENGER"};
constexpr std::array<const char*, 8> TierKeys = {
    "Divisions.Unranked", "Divisions.Bronze",  "Divisions.Silver", "Divisions.Gold",
    "Divisions.Platinum", "Divisions.Diamond", "Divisions.Master", "Divisions.Challenger"};
constexpr std::array<const char*, 8> TierDefaults = {"Unranked", "Bronze",  "Silver", "Gold",
                                                     "Platinum", "Diamond", "Master", "Challenger"};
constexpr std::array<const char*, 6> Romans = {"", "I", "II", "III", "IV", "V"};

std::string TierDisplayName(int32_t Tier)
{
    const size_t I =
        Tier >= 0 && Tier < static_cast<int32_t>(TierKeys.size()) ? static_cast<size_t>(Tier) : 0;
    return Halix::Translate(TierKeys[I], TierDefaults[I]);
}

} // namespace

int32_t TierFromText(std::string_view Text)
{
    for (size_t I = 1; I < TierTexts.size(); ++I)
        if (Text == TierTexts[I])
            return static_cast<int32_t>(I);
    return 0;
}

int32_t DivisionFromText(std::string_view Text)
{
    for (size_t I = 1; I < Romans.size(); ++I)
        if (Text == Romans[I])
            return static_cast<int32_t>(I);
    return 0;
}

std::string TierNameKey(int32_t Tier)
{
    return Tier >= 0 && Tier < static_cast<int32_t>(TierKeys.size()) ? TierKeys[static_cast<size_t>(Tier)]
                                                                     : TierKeys[0];
}

int32_t TQueueRating::Rating() const
{
    if (Tier == 6 || Tier == 7)
        return 2500 + LeaguePoints;
    return (Tier - 1) * 500 + LeaguePoints - Division * 100 + 500;
}

std::string TQueueRating::RatingText() const
{
    const int32_t Value = Rating();
    if (Value > 2500)
        return TierDisplayName(7) + " (" + std::to_string(Value - 2500) + " LP)";
    const std::string Roman = Division >= 0 && Division < static_cast<int32_t>(Romans.size())
                                  ? Romans[static_cast<size_t>(Division)]
                                  : "";
    return TierDisplayName(Tier) + " " + Roman + " (" + std::to_string(LeaguePoints) + " LP)";
}

TSummoner::TSummoner(TAccount AccountValue) : Account(std::move(AccountValue)) {}

TSummoner TSummoner::Create(const TAccount& Account, int32_t ChampionId, int32_t Index, int32_t TeamId)
{
    if (Index < 1 || Index > 10 || TeamId < 1 || TeamId > 2)
        throw std::invalid_argument("Invalid summoner parameters: " + std::to_string(Index) + "/" +
                                    std::to_string(TeamId));
    TSummoner Summoner(Account);
    Summoner.Champion = ChampionByKey(ChampionId);
    Summoner.Index = Index;
    Summoner.TeamId = TeamId;
    Summoner.Season(CurrentSeason).TierLoaded = true;
    return Summoner;
}

TSeasonInfo& TSummoner::Season(int32_t Number)
{
    if (Number < FirstRankedSeason || Number > CurrentSeason)
        throw std::out_of_range("Season " + std::to_string(Number) + " has no ranked data");
    return SeasonInfo[static_cast<size_t>(Number - FirstRankedSeason)];
}

const TSeasonInfo& TSummoner::Season(int32_t Number) const
{
    return const_cast<TSummoner*>(this)->Season(Number);
}

} // namespace Qorva
