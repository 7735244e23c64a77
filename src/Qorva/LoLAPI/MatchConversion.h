#pragma once
// The parts of turning a match document of the publisher's match format (as both the web API and
// the League client deliver it) into a TMatch that do not depend on the source: participant
// names, bans, statistics under the database's names and recognising the user (the timeline is
// TRiotReplies::Timeline). Pure functions; any thread.
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Match.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

// The participant's "stats" object plus the names the match database reads: "winner" (from
// "win", WinDefault when absent), "minionsKilled", "magicDamageTaken", "towerKills".
Halix::TJson StatsWithAliases(const Halix::TJson& Participant, bool WinDefault);
// "player.summonerName" of the identity with that participant id; empty when none.
std::string ParticipantName(const Halix::TJson& Match, int32_t ParticipantId);
// Each "championId" (default "0") of Team's "bans" (Team: "teams[0]") followed by ",".
std::string BansOf(const Halix::TJson& Match, std::string_view Team);
// Whether the participant is the user of MatchData: same name, else the same damage dealt (when
// known), else the same team and champion.
bool IsUser(const TParticipant& Participant, int32_t ChampionId, const TMatchData& MatchData);
// The first three letters of a lane ("MIDDLE" -> "MID"), as the database stores lanes.
std::string LaneCode(const std::string& Lane);
// The role (1 top ... 5 support) a match-list entry's lane and role stand for; 0 for none.
int32_t RoleOfLane(const std::string& Lane, const std::string& Role);
// Replaces the match's participants (and clears its events) with those of the document's
// "participants", recognising the user of a played game on the way (IsUser). Returns each
// participant's champion id, in the same order. WinDefault: see StatsWithAliases.
std::vector<int32_t> ReadParticipants(TMatch& Match, const Halix::TJson& Reply, const TMatchData& MatchData,
                                      bool WinDefault);

} // namespace Qorva
