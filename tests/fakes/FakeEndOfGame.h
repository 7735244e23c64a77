#pragma once
// The end-of-game statistics answer of a spectator server, in the shape the publisher's servers
// send: one AMF 3 object (class names, traits and strings sent by reference as a remoting server
// does), Base64 text in lines of 76 characters. Numbers are doubles as on the wire.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Fakes {

struct TEOGPlayer {
    std::string SummonerName;
    int32_t TeamId = 100;
    int32_t Spell1Id = 4;
    int32_t Spell2Id = 14;
    std::string SkinName;
    std::vector<std::pair<std::string, int32_t>> Stats; // statTypeName, value
};

struct TEOGGame {
    int64_t GameId = 0;
    int32_t GameLength = 0;            // seconds
    std::vector<TEOGPlayer> Team;      // "teamPlayerParticipantStats"
    std::vector<TEOGPlayer> OtherTeam; // "otherTeamPlayerParticipantStats"
};

// The AMF 3 bytes of the answer, and the Base64 text the endpoint sends.
std::string EndOfGameAMF3(const TEOGGame& Game);
std::string EndOfGameAnswer(const TEOGGame& Game);
// "/observer-mode/rest/consumer/endOfGameStats/<platform>/<game id>/null"
std::string EndOfGamePath(const std::string& Platform, int64_t GameId);

} // namespace Fakes
