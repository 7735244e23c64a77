#pragma once
// The matches and shared replays found for the user's accounts: every source of matches adds
// to one collection, and a game that is already in it (or ignored) is not added again. One
// collection belongs to one thread (the database loader).
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Match.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Qorva {

class TMatchCollection {
  public:
    std::vector<int64_t> IgnoredMatches;
    std::vector<int64_t> IgnoredReplays;
    std::map<int64_t, TMatchData> Matches;  // game id -> what the list said about it
    std::map<int64_t, std::string> Replays; // game id -> region name

    // The id is ignored or already listed.
    bool Contains(int64_t GameId) const;
    bool ContainsReplay(int64_t GameId) const;
    void Clear();
    Halix::TJson ToJson() const;
};

// The fields of one match list entry as a JSON object (dates as "yyyy-mm-dd hh:nn:ss.zzz").
Halix::TJson MatchDataToJson(const TMatchData& Data);

} // namespace Qorva
