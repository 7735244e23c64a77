#include "Qorva/Classes/DatabaseRows.h"

#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Strings.h"

#include <map>

namespace Qorva {

using Halix::TJson;

const std::vector<std::string>& ParticipantStatColumns()
{
    static const std::vector<std::string> List = {
        "champLevel",
        "item0",
        "item1",
        "item2",
        "item3",
        "item4",
        "item5",
        "item6",
        "kills",
        "doubleKills",
        "tripleKills",
        "quadraKills",
        "pentaKills",
        "unrealKills",
        "largestKillingSpree",
        "deaths",
        "assists",
        "totalDamageDealt",
        "totalDamageDealtToChampions",
        "totalDamageTaken",
        "largestCriticalStrike",
        "totalHeal",
        "minionsKilled",
        "neutralMinionsKilled",
        "neutralMinionsKilledTeamJungle",
        "neutralMinionsKilledEnemyJungle",
        "goldEarned",
        "goldSpent",
        "combatPlayerScore",
        "objectivePlayerScore",
        "totalPlayerScore",
        "totalScoreRank",
        "magicDamageDealtToChampions",
        "physicalDamageDealtToChampions",
        "trueDamageDealtToChampions",
        "visionWardsBoughtInGame",
        "sightWardsBoughtInGame",
        "magicDamageDealt",
        "physicalDamageDealt",
        "trueDamageDealt",
        "magicDamageTaken",
        "physicalDamageTaken",
        "trueDamageTaken",
        "firstBloodKill",
        "firstBloodAssist",
        "firstTowerKill",
        "firstTowerAssist",
        "firstInhibitorKill",
        "firstInhibitorAssist",
        "inhibitorKills",
        "towerKills",
        "wardsPlaced",
        "wardsKilled",
        "largestMultiKill",
        "killingSprees",
        "totalUnitsHealed",
        "totalTimeCrowdControlDealt",
        "winner",
    };
    return List;
}

const std::vector<std::string>& EventColumns()
{
    static const std::vector<std::string> List = {
        "ascendedType",
        "assistingParticipants",
        "buildingType",
        "creatorId",
        "eventType",
        "itemAfter",
        "itemBefore",
        "itemId",
        "killerId",
        "laneType",
        "levelUpType",
        "monsterType",
        "participantId",
        "pointCaptured",
        "x",
        "y",
        "skillSlot",
        "teamId",
        "timeStamp",
        "towerType",
        "victimId",
        "wardType",
    };
    return List;
}

std::string_view FindColumn(const std::vector<std::string>& List, std::string_view Key)
{
    for (const auto& Column : List)
        if (Halix::SameText(Column, Key))
            return Column;
    return {};
}

TDbValue JsonRowValue(const TJson& Value)
{
    if (Value.is_boolean())
        return int64_t(Value.get<bool>() ? 1 : 0);
    if (Value.is_number_integer())
        return Value.is_number_unsigned() && Value.get<uint64_t>() > uint64_t(INT64_MAX)
                   ? TDbValue(Halix::JsonDump(Value))
                   : TDbValue(Value.get<int64_t>());
    if (Value.is_number_float())
        return Value.get<double>();
    if (Value.is_string())
        return Value.get<std::string>();
    if (Value.is_null())
        return std::monostate();
    return Halix::JsonDump(Value);
}

std::string StoredRegion(const TServer& Server)
{
    return Halix::UpperCase(RiotNameOf(Server));
}

namespace {

// Fields by column, each column once: a later key for the same column replaces the value and
// keeps the place of the first.
class TFieldList {
  public:
    explicit TFieldList(TRow& Row) : FRow(Row) {}
    void Set(std::string_view Column, TDbValue Value)
    {
        const std::string Key(Column);
        if (auto It = FIndex.find(Key); It != FIndex.end()) {
            FRow.Fields[It->second].second = std::move(Value);
            return;
        }
        FIndex[Key] = FRow.Fields.size();
        FRow.Fields.emplace_back(Key, std::move(Value));
    }

  private:
    TRow& FRow;
    std::map<std::string, size_t> FIndex;
};

TRow EventRow(const TEvent& Event, int64_t GameId, const std::string& Region)
{
    TRow Row{"event",
             {{"gameId", GameId},
              {"region", Region},
              {"frameId", int64_t(Event.FrameId)},
              {"eventId", int64_t(Event.EventId)}}};
    TFieldList Fields(Row);
    if (!Event.Data.is_object())
        return Row;
    for (const auto& [Key, Value] : Event.Data.items()) {
        if (Halix::SameText(Key, "assistingParticipantIds")) {
            std::vector<std::string> Ids;
            if (Value.is_array())
                for (const auto& Id : Value)
                    Ids.push_back(Id.is_string() ? Id.get<std::string>() : Halix::JsonDump(Id));
            Fields.Set("assistingParticipants", Halix::Join(Ids, ","));
        } else if (Halix::SameText(Key, "position")) {
            const TJson* X = Value.is_object() ? Halix::JsonFind(Value, "x") : nullptr;
            const TJson* Y = Value.is_object() ? Halix::JsonFind(Value, "y") : nullptr;
            Fields.Set("x", X ? JsonRowValue(*X) : TDbValue());
            Fields.Set("y", Y ? JsonRowValue(*Y) : TDbValue());
        } else if (const auto Column = FindColumn(EventColumns(), Key); !Column.empty()) {
            Fields.Set(Column, JsonRowValue(Value));
        }
    }
    return Row;
}

} // namespace

std::vector<TRow> MatchRows(const TMatch& M, int64_t Id)
{
    const std::string Region = StoredRegion(M.Server);
    std::vector<TRow> Rows;
    Rows.push_back({"match",
                    {{"gameId", M.GameId},
                     {"region", Region},
                     {"id", Id},
                     {"creation", Halix::ToUnixMs(M.Creation)},
                     {"duration", int64_t(M.Duration)},
                     {"queueType", M.Queue.InternalName()},
                     {"mapId", int64_t(M.MapId)},
                     {"season", M.Season},
                     {"version", M.Version},
                     {"userIndex", int64_t(M.UserIndex)},
                     {"winningTeam", int64_t(M.WinningTeam)},
                     {"outcome", int64_t(M.Outcome())},
                     {"team1Bans", M.Team1Bans},
                     {"team2Bans", M.Team2Bans},
                     {"title", M.Title},
                     {"uploaded", int64_t(M.Uploaded ? 1 : 0)},
                     {"replayName", M.ReplayName},
                     {"grade", M.Grade.empty() ? TDbValue() : TDbValue(M.Grade)}}});
    for (const auto& P : M.Participants) {
        TRow Row{"participant",
                 {{"gameId", M.GameId},
                  {"region", Region},
                  {"participantId", int64_t(P.ParticipantId)},
                  {"teamId", int64_t(P.TeamId)},
                  {"championId", int64_t(P.Champion.Key)},
                  {"spell1Id", int64_t(P.Spell1Id)},
                  {"spell2Id", int64_t(P.Spell2Id)},
                  {"name", P.Name},
                  {"championName", P.Champion.Name}}};
        TFieldList Fields(Row);
        if (P.Stats.is_object())
            for (const auto& [Key, Value] : P.Stats.items())
                if (const auto Column = FindColumn(ParticipantStatColumns(), Key); Column == Key)
                    Fields.Set(Column, JsonRowValue(Value));
        Rows.push_back(std::move(Row));
        for (const auto& F : P.ParticipantFrames)
            Rows.push_back({"participantFrame",
                            {{"gameId", M.GameId},
                             {"region", Region},
                             {"participantId", int64_t(P.ParticipantId)},
                             {"frameId", int64_t(F.FrameId)},
                             {"timestamp", int64_t(F.Timestamp)},
                             {"x", int64_t(F.X)},
                             {"y", int64_t(F.Y)},
                             {"currentGold", int64_t(F.CurrentGold)},
                             {"totalGold", int64_t(F.TotalGold)},
                             {"level", int64_t(F.Level)},
                             {"xp", int64_t(F.XP)},
                             {"minionsKilled", int64_t(F.MinionsKilled)},
                             {"jungleMinionsKilled", int64_t(F.JungleMinionsKilled)}}});
    }
    for (const auto& E : M.Events)
        Rows.push_back(EventRow(E, M.GameId, Region));
    return Rows;
}

TDbStatement InsertStatement(const TRow& Row)
{
    std::string Columns, Marks;
    std::vector<TDbValue> Values;
    Values.reserve(Row.Fields.size());
    for (const auto& [Column, Value] : Row.Fields) {
        Values.push_back(Value);
        if (!Columns.empty()) {
            Columns += ", ";
            Marks += ", ";
        }
        Columns += Column;
        Marks += '?';
    }
    return {"INSERT INTO " + Row.Table + " (" + Columns + ") VALUES (" + Marks + ")", std::move(Values)};
}

int64_t DefaultTitleNumber(std::string_view Title, std::string_view BasicName)
{
    const std::string Rest =
        Halix::ReplaceAll(Halix::ReplaceAll(std::string(Title), ")", ""), std::string(BasicName) + " (", "");
    return Halix::ParseInt64(Rest).value_or(0);
}

} // namespace Qorva
