#include "Qorva/Classes/MatchCollection.h"

#include <algorithm>

namespace Qorva {

namespace {
bool Holds(const std::vector<int64_t>& Ids, int64_t Id)
{
    return std::find(Ids.begin(), Ids.end(), Id) != Ids.end();
}
} // namespace

bool TMatchCollection::Contains(int64_t GameId) const
{
    return Holds(IgnoredMatches, GameId) || Matches.contains(GameId);
}

bool TMatchCollection::ContainsReplay(int64_t GameId) const
{
    return Holds(IgnoredReplays, GameId) || Replays.contains(GameId);
}

void TMatchCollection::Clear()
{
    IgnoredMatches.clear();
    IgnoredReplays.clear();
    Matches.clear();
    Replays.clear();
}

Halix::TJson MatchDataToJson(const TMatchData& Data)
{
    return {{"ChampId", Data.ChampId},
            {"TeamId", Data.TeamId},
            {"UserId", Data.UserId},
            {"DamageDealt", Data.DamageDealt},
            {"Account",
             {{"Name", Data.Account.Name()},
              {"Id", Data.Account.Id()},
              {"AccountId", Data.Account.AccountId},
              {"Server", Data.Account.Server}}},
            {"Date", Halix::DateTimeToText(Data.Date)},
            {"ReplayName", Data.ReplayName},
            {"Title", Data.Title},
            {"Lane", Data.Lane},
            {"Role", Data.Role},
            {"Spectator", Data.Spectator},
            {"Uploaded", Data.Uploaded},
            {"GradeData", Data.GradeData}};
}

Halix::TJson TMatchCollection::ToJson() const
{
    Halix::TJson Doc = Halix::TJson::object();
    Doc["IgnoredMatches"] = IgnoredMatches;
    Doc["IgnoredReplays"] = IgnoredReplays;
    Halix::TJson MatchList = Halix::TJson::object();
    for (const auto& [Id, Data] : Matches)
        MatchList[std::to_string(Id)] = MatchDataToJson(Data);
    Doc["Matches"] = std::move(MatchList);
    Halix::TJson ReplayList = Halix::TJson::object();
    for (const auto& [Id, Region] : Replays)
        ReplayList[std::to_string(Id)] = Region;
    Doc["Replays"] = std::move(ReplayList);
    return Doc;
}

} // namespace Qorva
