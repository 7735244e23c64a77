#pragma once
// The end-of-game statistics of a spectator server: the last resort for a finished game's
// statistics when neither the web API nor the League client has the match. The answer is one
// AMF 3 value as Base64 text. Blocks: call it on a worker thread.
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Match.h"

#include <cstdint>
#include <string>

namespace Qorva {

class TEOGAPI {
  public:
    // The largest answer read (Base64 text); a game's statistics are a few tens of kilobytes.
    static constexpr int64_t MaxAnswerBytes = 16 << 20;

    // Fills Match (in: GameId and Server) from the end-of-game statistics of its region's
    // spectator server. False, with Match untouched, on any failure (logged as "Error retrieving
    // EOG stats: ...") and when the answer is about another game.
    static bool RetrieveMatch(TMatch& Match, const TMatchData& MatchData);
    // The conversion of the answer's JSON text (the AMF 3 value rendered) into Match.
    static bool MatchFromStats(const Halix::TJson& Stats, TMatch& Match, const TMatchData& MatchData);
    // "http://<spectator server>/observer-mode/rest/consumer/endOfGameStats/<platform>/<game id>/null";
    // empty when the region has no spectator address.
    static std::string StatsUrl(const TMatch& Match);
};

} // namespace Qorva
