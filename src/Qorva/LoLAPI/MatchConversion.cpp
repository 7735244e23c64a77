/*
 * Fills a TMatch's participants from a match document. ReadParticipants walks the document's
 * "participants" and builds each TParticipant from the entry's fields. It takes the name from
 * "participantIdentities" through ParticipantName, the lane through LaneCode and the statistics
 * through StatsWithAliases, and picks the user with IsUser. BansOf and RoleOfLane are separate
 * helpers over the same document or over match-list fields. No state is shared between calls; each
 * function reads only its arguments.
 */
#include "Qorva/LoLAPI/MatchConversion.h"

#include "Qorva/Classes/Champion.h"

namespace Qorva {

Halix::TJson StatsWithAliases(const Halix::TJson& Participant, bool WinDefault)
{
    Halix::TJson Stats = Halix::JsonObject(Participant, "stats");
    // The copied "stats" object keeps its own keys; these lines only add aliases beside them. So
    // "win" and "winner" are both present when "win" exists, and "winner" is WinDefault when it
    // does not.
    Stats["winner"] = Halix::JsonBool(Participant, "stats.win", WinDefault);
    Stats["minionsKilled"] = Halix::JsonInt64(Participant, "stats.totalMinionsKilled");
    Stats["magicDamageTaken"] = Halix::JsonInt64(Participant, "stats.magicalDamageTaken");
    Stats["towerKills"] = Halix::JsonInt64(Participant, "stats.turretKills");
    return Stats;
}

std::string ParticipantName(const Halix::TJson& Match, int32_t ParticipantId)
{
    // A linear search where the first identity with a matching id wins. A document without
    // identities gives every participant an empty name.
    for (const auto& Identity : Halix::JsonArray(Match, "participantIdentities"))
        if (Halix::JsonInt(Identity, "participantId") == ParticipantId)
            return Halix::JsonStr(Identity, "player.summonerName");
    return {};
}

std::string BansOf(const Halix::TJson& Match, std::string_view Team)
{
    std::string Bans;
    // Every entry ends with a comma, so two bans give two commas; a ban without "championId" adds
    // "0,". No bans give an empty string.
    for (const auto& Ban : Halix::JsonArray(Match, std::string(Team) + ".bans"))
        Bans += Halix::JsonStr(Ban, "championId", "0") + ",";
    return Bans;
}

bool IsUser(const TParticipant& Participant, int32_t ChampionId, const TMatchData& MatchData)
{
    // The checks run from most to least specific. An empty name never matches, and a DamageDealt
    // of 0 is skipped, so a user with neither is recognised only by team and champion.
    if (!Participant.Name.empty() && Participant.Name == MatchData.Account.Name())
        return true;
    if (MatchData.DamageDealt != 0 &&
        MatchData.DamageDealt == Halix::JsonInt(Participant.Stats, "totalDamageDealt"))
        return true;
    return MatchData.TeamId == Participant.TeamId && MatchData.ChampId == ChampionId;
}

std::string LaneCode(const std::string& Lane)
{
    // substr takes at most three characters, so a shorter lane such as "TO" comes back unchanged
    // and an empty lane gives an empty code.
    return Lane.substr(0, 3);
}

int32_t RoleOfLane(const std::string& Lane, const std::string& Role)
{
    const std::string Code = LaneCode(Lane);
    // The lane decides first: "MIDDLE" becomes "MID" and maps to 2. Only for other lanes, for
    // example "BOTTOM", does Role pick 4 or 5.
    if (Code == "TOP")
        return 1;
    if (Code == "MID")
        return 2;
    if (Code == "JUN")
        return 3;
    if (Role == "DUO_CARRY")
        return 4;
    if (Role == "DUO_SUPPORT")
        return 5;
    return 0;
}

std::vector<int32_t> ReadParticipants(TMatch& Match, const Halix::TJson& Reply, const TMatchData& MatchData,
                                      bool WinDefault)
{
    // A match is filled once; a second fill replaces the participants instead of doubling them.
    Match.Participants.clear();
    Match.Events.clear();
    std::vector<int32_t> ChampionIds;
    for (const auto& Element : Halix::JsonArray(Reply, "participants")) {
        TParticipant P;
        P.ParticipantId = Halix::JsonInt(Element, "participantId");
        P.Name = ParticipantName(Reply, P.ParticipantId);
        P.TeamId = Halix::JsonInt(Element, "teamId");
        P.Spell1Id = Halix::JsonInt(Element, "spell1Id");
        P.Spell2Id = Halix::JsonInt(Element, "spell2Id");
        const int32_t ChampionId = Halix::JsonInt(Element, "championId");
        P.Champion = ChampionByKey(ChampionId);
        P.Role = Halix::JsonStr(Element, "timeline.role");
        P.Lane = LaneCode(Halix::JsonStr(Element, "timeline.lane"));
        P.Stats = StatsWithAliases(Element, WinDefault);
        Match.Participants.push_back(std::move(P));
        ChampionIds.push_back(ChampionId);
        const TParticipant& Added = Match.Participants.back();
        // Only the first participant IsUser accepts is taken, because UserIndex must still be 0,
        // and a spectated game never sets it. UserIndex receives the participantId, not the vector
        // position, and this function does not reset it.
        if (!MatchData.Spectator && Match.UserIndex == 0 && IsUser(Added, ChampionId, MatchData))
            Match.UserIndex = Added.ParticipantId;
    }
    return ChampionIds;
}

} // namespace Qorva
