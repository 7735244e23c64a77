// Any text as a reply of the web API, read by every mapping: never crashes, never throws, and
// the user found in a match is one of its participants.
#include "Halix/Utils/Json.h"
#include "Qorva/LoLAPI/RiotReplies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Traps at once rather than returning, so the fuzzer records the input that broke a rule as a
// crash.
void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    // Text that does not parse is skipped, because every mapping below takes a parsed document.
    const auto Reply = Halix::JsonParse(Text);
    if (!Reply)
        return 0;

    Qorva::TSummoner Summoner(Qorva::TAccount("Ann", "euw", 1));
    // Leagues must report success exactly when the reply is an array; the check holds in both
    // directions.
    Check(Qorva::TRiotReplies::Leagues(Summoner, *Reply) == Reply->is_array());
    Qorva::TRiotReplies::RoleStats(Summoner, *Reply);

    Qorva::TMatchCollection Collection;
    // Game 1 is marked as ignored, so MatchList must not add it, and it must never add a game with
    // id 0.
    Collection.IgnoredMatches = {1};
    Qorva::TRiotReplies::MatchList(Summoner.Account, Collection, *Reply);
    Check(!Collection.Matches.contains(1) && !Collection.Matches.contains(0));

    Qorva::TMatch Match;
    // The match's id is taken from the reply itself, so a reply naming a game describes the match
    // it fills.
    Match.GameId = Halix::JsonInt64(*Reply, "gameId");
    Qorva::TMatchData MatchData;
    MatchData.Account = Summoner.Account;
    MatchData.ChampId = 157;
    MatchData.TeamId = 100;
    MatchData.Role = "SOLO";
    MatchData.Lane = "MID";
    if (Qorva::TRiotReplies::Match(Match, MatchData, *Reply)) {
        Qorva::TRiotReplies::Timeline(Match, *Reply);
        // A UserIndex of 0 means no user was found; any other value must be the id of one of the
        // participants.
        Check(Match.UserIndex == 0 ||
              std::any_of(Match.Participants.begin(), Match.Participants.end(),
                          [&](const Qorva::TParticipant& P) { return P.ParticipantId == Match.UserIndex; }));
    }
    return 0;
}
