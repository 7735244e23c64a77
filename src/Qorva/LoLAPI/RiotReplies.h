#pragma once
// How the web API's replies become records, apart from the requests (so that any bytes can be
// fed to them). Each reads only what it needs, with defaults for what is missing, and leaves the
// record as it was when the reply does not have the expected shape.
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Match.h"
#include "Qorva/Classes/MatchCollection.h"
#include "Qorva/Classes/Summoner.h"

namespace Qorva {

struct TRiotReplies {
    // League positions (an array): the three queue ratings and the current season's games.
    static bool Leagues(TSummoner& Summoner, const Halix::TJson& Reply);
    // A ranked match list: games per role, and the first game of the current season while none
    // is known.
    static bool RoleStats(TSummoner& Summoner, const Halix::TJson& Reply);
    // A match list of Account: every game the collection does not contain yet.
    static void MatchList(const TAccount& Account, TMatchCollection& Collection, const Halix::TJson& Reply);
    // A match whose "gameId" is Match.GameId: everything but the timeline, and who the user is.
    static bool Match(TMatch& Match, const TMatchData& MatchData, const Halix::TJson& Reply);
    // The frames and events of the match's timeline, added to the participants Match has.
    static void Timeline(TMatch& Match, const Halix::TJson& Reply);
    // The game the first element of a match list names.
    static TCurrentSeasonGame SeasonGame(const Halix::TJson& Entry, const TServer& Default);
};

} // namespace Qorva
