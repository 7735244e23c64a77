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

} // namespace Qorva
