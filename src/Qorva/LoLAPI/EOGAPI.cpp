/*
 * Fetches a finished game's end-of-game statistics from its region's spectator server and turns
 * them into a TMatch. RetrieveMatch builds the address with StatsUrl, reads the Base64 body
 * through FetchStats, decodes it, renders the AMF 3 value as JSON text and hands the parsed JSON
 * to MatchFromStats. Every failure along that path is thrown as an exception and caught in
 * RetrieveMatch, so callers only ever see true or false. MatchFromStats builds the result in a
 * copy and assigns it to Match only at the end, so a rejected answer leaves Match unchanged.
 */
#include "Qorva/LoLAPI/EOGAPI.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/AMF3.h"
#include "Halix/Utils/Base64.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Utils/LoLTables.h"

#include <array>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace Qorva {

namespace {

// "statTypeName" of the answer -> the key of the participant's statistics.
constexpr std::array<std::pair<std::string_view, std::string_view>, 37> StatNames{{
    {"LEVEL", "champLevel"},
    {"ITEM0", "item0"},
    {"ITEM1", "item1"},
    {"ITEM2", "item2"},
    {"ITEM3", "item3"},
    {"ITEM4", "item4"},
    {"ITEM5", "item5"},
    {"ITEM6", "item6"},
    {"CHAMPIONS_KILLED", "kills"},
    {"LARGEST_KILLING_SPREE", "largestKillingSpree"},
    {"NUM_DEATHS", "deaths"},
    {"ASSISTS", "assists"},
    {"TOTAL_DAMAGE_DEALT", "totalDamageDealt"},
    {"TOTAL_DAMAGE_DEALT_TO_CHAMPIONS", "totalDamageDealtToChampions"},
    {"TOTAL_DAMAGE_TAKEN", "totalDamageTaken"},
    {"LARGEST_CRITICAL_STRIKE", "largestCriticalStrike"},
    {"TOTAL_HEAL", "totalHeal"},
    {"MINIONS_KILLED", "minionsKilled"},
    {"NEUTRAL_MINIONS_KILLED", "neutralMinionsKilled"},
    {"NEUTRAL_MINIONS_KILLED_YOUR_JUNGLE", "neutralMinionsKilledTeamJungle"},
    {"NEUTRAL_MINIONS_KILLED_ENEMY_JUNGLE", "neutralMinionsKilledEnemyJungle"},
    {"GOLD_EARNED", "goldEarned"},
    {"MAGIC_DAMAGE_DEALT_TO_CHAMPIONS", "magicDamageDealtToChampions"},
    {"PHYSICAL_DAMAGE_DEALT_TO_CHAMPIONS", "physicalDamageDealtToChampions"},
    {"TRUE_DAMAGE_DEALT_TO_CHAMPIONS", "trueDamageDealtToChampions"},
    {"MAGIC_DAMAGE_DEALT_PLAYER", "magicDamageDealt"},
    {"PHYSICAL_DAMAGE_DEALT_PLAYER", "physicalDamageDealt"},
    {"TRUE_DAMAGE_DEALT_PLAYER", "trueDamageDealt"},
    {"BARRACKS_KILLED", "inhibitorKills"},
    {"TURRETS_KILLED", "towerKills"},
    {"WARD_PLACED", "wardsPlaced"},
    {"WARD_KILLED", "wardsKilled"},
    {"LARGEST_MULTI_KILL", "largestMultiKill"},
    {"TOTAL_TIME_CROWD_CONTROL_DEALT", "totalTimeCrowdControlDealt"},
    {"MAGIC_DAMAGE_TAKEN", "magicDamageTaken"},
    {"PHYSICAL_DAMAGE_TAKEN", "physicalDamageTaken"},
    {"TRUE_DAMAGE_TAKEN", "trueDamageTaken"},
}};

// Linear search of the table; an empty view means the statistic is not kept, and MatchFromStats
// skips it.
std::string_view StatKey(std::string_view TypeName)
{
    for (const auto& [Name, Key] : StatNames)
        if (Name == TypeName)
            return Key;
    return {};
}

// The participant the user played, by damage dealt when that is known, else by team and champion.
bool IsUser(const TParticipant& P, const TMatchData& Data)
{
    // Damage dealt is compared first because the match list records it per game (0 when unknown).
    // Team and champion are the fallback, and they can match the wrong player only when both teams
    // could field the same champion.
    if (Data.DamageDealt != 0)
        return Halix::JsonInt(P.Stats, "totalDamageDealt") == Data.DamageDealt;
    return P.TeamId == Data.TeamId && P.Champion.Key == Data.ChampId;
}

// The Base64 body, read up to MaxAnswerBytes.
std::string FetchStats(const std::string& Url)
{
    // ReadTimeout is in milliseconds; the stop token lets the current worker's stop request cut
    // the read short.
    auto Client = Halix::NewHttpClient();
    Client.ReadTimeout = 5000;
    Client.SetStopToken(Halix::CurrentStopToken());
    std::string Body;
    bool TooLarge = false;
    const auto Start = std::chrono::steady_clock::now();
    const auto Response = Client.Get(Url, [&](std::string_view Data) {
        // Returning false from the sink ends the download as soon as the running total would pass
        // MaxAnswerBytes; the flag makes the size error win over whatever error the aborted read
        // reports.
        if (static_cast<int64_t>(Body.size() + Data.size()) > TEOGAPI::MaxAnswerBytes) {
            TooLarge = true;
            return false;
        }
        Body.append(Data);
        return true;
    });
    const auto Elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start)
            .count();
    // Logged before any error is thrown, so failed and oversized answers also leave a timing line.
    Halix::Log("EOG API: " + std::to_string(Elapsed) + "ms (" + std::to_string(Response.Status) +
               "):  " + Url);
    if (TooLarge)
        throw std::runtime_error("answer larger than " + std::to_string(TEOGAPI::MaxAnswerBytes >> 20) +
                                 " MiB");
    if (!Response.Ok())
        throw std::runtime_error(Response.Error);
    return Body;
}

} // namespace

std::string TEOGAPI::StatsUrl(const TMatch& Match)
{
    const std::string Base = SpectatorUrlOf(Match.Server);
    // Regions without a spectator address give an empty URL, which RetrieveMatch turns into an
    // error.
    if (Base.empty())
        return {};
    return Base + "endOfGameStats/" + ServerNameOf(Match.Server) + "/" + std::to_string(Match.GameId) +
           "/null";
}

bool TEOGAPI::MatchFromStats(const Halix::TJson& Stats, TMatch& Match, const TMatchData& MatchData)
{
    // An answer about another game is rejected before anything is copied, leaving Match as it was.
    if (Halix::JsonInt64(Stats, "gameId") != Match.GameId)
        return false;
    TMatch Result = Match;
    Result.Duration = Halix::JsonInt(Stats, "gameLength");
    // The answer carries only the length, so the creation time is taken as now minus the game's
    // duration.
    Result.Creation = Halix::NowUtc() - std::chrono::seconds(Result.Duration);
    Result.Season = SeasonOf(Halix::ToUnixMs(Halix::LocalToUtc(Result.Creation)));
    // Team 1 is the default winner when no player carries a "WIN" statistic.
    Result.WinningTeam = 1;
    // A user index supplied by the caller takes precedence; the search further down runs only
    // while UserIndex is still 0.
    if (MatchData.UserId != 0)
        Result.UserIndex = MatchData.UserId;
    Result.Events.clear();
    Result.Participants.clear();
    int32_t Number = 0;
    for (const char* List : {"teamPlayerParticipantStats", "otherTeamPlayerParticipantStats"}) {
        const Halix::TJson Players = Halix::JsonArray(Stats, std::string(List) + ".arrayCollection");
        for (const auto& Player : Players) {
            TParticipant P;
            P.Name = Halix::JsonStr(Player, "summonerName");
            // Participant ids run 1, 2, ... across both lists in order, so the first player of the
            // other team after five teammates gets 6.
            P.ParticipantId = ++Number;
            P.TeamId = Halix::JsonInt(Player, "teamId");
            P.Spell1Id = Halix::JsonInt(Player, "spell1Id");
            P.Spell2Id = Halix::JsonInt(Player, "spell2Id");
            P.Champion = ChampionByAnyName(Halix::JsonStr(Player, "skinName"));
            for (const auto& Stat : Halix::JsonArray(Player, "statistics.arrayCollection")) {
                const std::string TypeName = Halix::JsonStr(Stat, "statTypeName");
                if (TypeName == "WIN")
                    Result.WinningTeam = P.TeamId / 100;
                else if (const std::string_view Key = StatKey(TypeName); !Key.empty())
                    P.Stats[std::string(Key)] = Halix::JsonInt(Stat, "value");
            }
            Result.Participants.push_back(std::move(P));
            // Spectated games have no user, so the search is skipped; the first participant that
            // passes IsUser wins.
            if (!MatchData.Spectator && Result.UserIndex == 0 &&
                IsUser(Result.Participants.back(), MatchData))
                Result.UserIndex = Result.Participants.back().ParticipantId;
        }
    }
    // The range check keeps a caller-supplied index that is out of range from indexing past the
    // list; ids are 1-based, hence the minus one.
    if (Result.UserIndex > 0 && Result.UserIndex <= static_cast<int32_t>(Result.Participants.size())) {
        auto& User = Result.Participants[static_cast<size_t>(Result.UserIndex - 1)];
        if (User.Name.empty())
            User.Name = MatchData.Account.Name();
    }
    Match = std::move(Result);
    return true;
}

bool TEOGAPI::RetrieveMatch(TMatch& Match, const TMatchData& MatchData)
{
    try {
        const std::string Url = StatsUrl(Match);
        if (Url.empty())
            throw std::runtime_error("no spectator server for region \"" + Match.Server + "\"");
        const auto Bytes = Halix::Base64Decode(FetchStats(Url));
        if (!Bytes)
            throw std::runtime_error("the answer is not Base64 text");
        std::string Error;
        const auto Stats = Halix::JsonParse(Halix::AMF3ToJson(*Bytes), &Error);
        if (!Stats)
            throw std::runtime_error(Error);
        return MatchFromStats(*Stats, Match, MatchData);
    } catch (const std::exception& E) {
        Halix::Log(std::string("Error retrieving EOG stats: ") + E.what());
        return false;
    }
}

} // namespace Qorva
