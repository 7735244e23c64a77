#include "Qorva/LoLAPI/MatchConversion.h"

namespace Qorva {

Halix::TJson StatsWithAliases(const Halix::TJson& Participant, bool WinDefault)
{
    Halix::TJson Stats = Halix::JsonObject(Participant, "stats");
    Stats["winner"] = Halix::JsonBool(Participant, "stats.win", WinDefault);
    Stats["minionsKilled"] = Halix::JsonInt64(Participant, "stats.totalMinionsKilled");
    Stats["magicDamageTaken"] = Halix::JsonInt64(Participant, "stats.magicalDamageTaken");
    Stats["towerKills"] = Halix::JsonInt64(Participant, "stats.turretKills");
    return Stats;
}

std::string ParticipantName(const Halix::TJson& Match, int32_t ParticipantId)
{
    for (const auto& Identity : Halix::JsonArray(Match, "participantIdentities"))
        if (Halix::JsonInt(Identity, "participantId") == ParticipantId)
            return Halix::JsonStr(Identity, "player.summonerName");
    return {};
}

std::string BansOf(const Halix::TJson& Match, std::string_view Team)
{
    std::string Bans;
    for (const auto& Ban : Halix::JsonArray(Match, std::string(Team) + ".bans"))
        Bans += Halix::JsonStr(Ban, "championId", "0") + ",";
    return Bans;
}

bool IsUser(const TParticipant& Participant, int32_t ChampionId, const TMatchData& MatchData)
{
    if (!Participant.Name.empty() && Participant.Name == MatchData.Account.Name())
        return true;
    if (MatchData.DamageDealt != 0 &&
        MatchData.DamageDealt == Halix::JsonInt(Participant.Stats, "totalDamageDealt"))
        return true;
    return MatchData.TeamId == Participant.TeamId && MatchData.ChampId == ChampionId;
}

void AddTimeline(TMatch& Match, const Halix::TJson& Timeline, const std::map<int32_t, size_t>& PositionOf)
{
    int32_t FrameId = 0;
    for (const auto& Frame : Halix::JsonArray(Timeline, "frames")) {
        const int32_t Timestamp = Halix::JsonInt(Frame, "timestamp");
        for (const auto& Value : Halix::JsonObject(Frame, "participantFrames")) {
            const auto It = PositionOf.find(Halix::JsonInt(Value, "participantId"));
            if (It == PositionOf.end() || It->second >= Match.Participants.size())
                continue;
            TParticipantFrame F;
            F.FrameId = FrameId;
            F.Timestamp = Timestamp;
            F.X = Halix::JsonInt(Value, "position.x", -1);
            F.Y = Halix::JsonInt(Value, "position.y", -1);
            F.CurrentGold = Halix::JsonInt(Value, "currentGold");
            F.TotalGold = Halix::JsonInt(Value, "totalGold");
            F.Level = Halix::JsonInt(Value, "level");
            F.XP = Halix::JsonInt(Value, "xp");
            F.MinionsKilled = Halix::JsonInt(Value, "minionsKilled");
            F.JungleMinionsKilled = Halix::JsonInt(Value, "jungleMinionsKilled");
            Match.Participants[It->second].ParticipantFrames.push_back(F);
        }
        int32_t EventId = 0;
        for (const auto& Event : Halix::JsonArray(Frame, "events"))
            Match.Events.push_back({FrameId, EventId++, Event});
        ++FrameId;
    }
}

} // namespace Qorva
