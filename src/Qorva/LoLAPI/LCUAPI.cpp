/*
 * Answers queries about summoners, matches, leagues, grades, replays and icons from the local
 * League client's REST interface. Every query goes through Request, which reads the client's port
 * and password from LCUInfo, pins its root certificate and returns the body or an empty string;
 * RequestJson turns that into JSON and returns an empty object on any failure, so callers test for
 * the keys they need rather than for errors. Match-list based queries share MatchList, which first
 * looks up an unknown account id by name and stores it in the account passed in. LeagueClientStep
 * registers the API and the credentials callback at start-up and removes them at shutdown.
 */
#include "Qorva/LoLAPI/LCUAPI.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/LCUInfo.h"
#include "Qorva/LoLAPI/MatchConversion.h"
#include "Qorva/LoLAPI/MessageHook.h"
#include "Qorva/LoLAPI/RiotReplies.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLTables.h"
#include "Qorva/Utils/StartupSteps.h"

#include <chrono>

namespace Qorva {

namespace {

// The largest answer we keep; a match timeline is a few hundred kilobytes.
constexpr size_t MaxAnswerBytes = 32 * 1024 * 1024;
// Used for both the connect and the read timeout, in milliseconds.
constexpr int32_t TimeoutMs = 20000;
// A delta older than this belongs to an earlier game.
constexpr int64_t RecentGameSeconds = 10 * 60;

// Unix milliseconds rounded to whole seconds.
int64_t RoundedSeconds(int64_t Ms)
{
    // Halves round away from zero: 1499 ms gives 1 s, 1500 ms gives 2 s, -1500 ms gives -2 s.
    return Ms >= 0 ? (Ms + 500) / 1000 : -((-Ms + 500) / 1000);
}

std::string ErrorClass(const std::string& Error)
{
    // Only the label of the log line depends on this; the check is on the error text alone.
    if (Halix::ContainsText(Error, "timed out") || Halix::ContainsText(Error, "timeout"))
        return "EHttpTimeout";
    if (Halix::ContainsText(Error, "certificate") || Halix::ContainsText(Error, "SSL"))
        return "ESSLFailure";
    return "EHttpFailure";
}

// A text answer: the JSON string it holds, or the text without its enclosing quotes.
std::string TextAnswer(const std::string& Body)
{
    // A body such as "\"C:\\\\x\"" parses as a JSON string and comes back unescaped; text that is
    // not valid JSON only loses a leading and a trailing quote, if present.
    if (auto Parsed = Halix::JsonParse(Body); Parsed && Parsed->is_string())
        return Parsed->get<std::string>();
    std::string Text = Body;
    if (!Text.empty() && Text.front() == '"')
        Text.erase(0, 1);
    if (!Text.empty() && Text.back() == '"')
        Text.pop_back();
    return Text;
}

std::string MatchListPath(int64_t AccountId)
{
    return "/lol-match-history/v1/friend-matchlists/" + std::to_string(AccountId);
}

// The participant of the game whose identity has this current account id; nullptr when none.
const Halix::TJson* ParticipantOf(const Halix::TJson& Game, int64_t AccountId)
{
    // Two steps: the identities map the account id to a participant id, which is then looked up in
    // "participants". When no identity matches, -1 is the id searched for.
    int32_t ParticipantId = -1;
    for (const auto& Identity : Halix::JsonArray(Game, "participantIdentities"))
        if (Halix::JsonInt64(Identity, "player.currentAccountId") == AccountId) {
            ParticipantId = Halix::JsonInt(Identity, "participantId");
            break;
        }
    if (const auto* Participants = Halix::JsonFind(Game, "participants");
        Participants && Participants->is_array())
        for (const auto& P : *Participants)
            if (Halix::JsonInt(P, "participantId") == ParticipantId)
                return &P;
    return nullptr;
}

// The account's match list; its AccountId is looked up by name first when unknown.
Halix::TJson MatchList(const TLCUAPI& API, TAccount& Account)
{
    // The id found by name is written into Account itself, so a TSummoner passed in keeps it and
    // later calls skip the lookup.
    if (Account.AccountId == 0) {
        TSummoner Lookup(Account);
        // An empty object is returned when the lookup fails; callers detect it by the missing
        // "games.games".
        if (!API.RetrieveSummonerInfoByName(Lookup) || Lookup.Account.AccountId == 0)
            return Halix::TJson::object();
        Account.AccountId = Lookup.Account.AccountId;
    }
    return TLCUAPI::RequestJson(MatchListPath(Account.AccountId));
}

// The game's creation (UTC, as every game time in the records): "gameCreationDate" in
// milliseconds, or as the ISO text the client writes there, else "gameCreation".
Halix::TDateTime CreationOf(const Halix::TJson& Game)
{
    // A positive number is taken as milliseconds; otherwise the same field is tried as date text,
    // and "gameCreation" is the last fallback.
    if (int64_t Ms = Halix::JsonInt64(Game, "gameCreationDate"); Ms > 0)
        return Halix::FromUnixMs(Ms);
    if (auto Utc = Halix::ParseDateTime(Halix::JsonStr(Game, "gameCreationDate")))
        return *Utc;
    return Halix::FromUnixMs(Halix::JsonInt64(Game, "gameCreation"));
}

TQueueRating RatingOf(const Halix::TJson& Entry, int32_t QueueId, int64_t SummonerId)
{
    TQueueRating Rating;
    Rating.Queue = TQueue::ById(QueueId);
    // Valid is set even when no league or standing matches; tier and division then come from the
    // entry alone and the points stay at their defaults.
    Rating.Valid = true;
    Rating.Tier = TierFromText(Halix::JsonStr(Entry, "leagueTier"));
    const std::string Rank = Halix::JsonStr(Entry, "requesterLeagueRank");
    Rating.Division = DivisionFromText(Rank);
    for (const auto& League : Halix::JsonArray(Entry, "leagues")) {
        // Only the first league whose rank equals the requester's rank is searched; the outer
        // break ends the loop after it whether or not a standing matched.
        if (Halix::JsonStr(League, "leagueRank", "x") != Rank)
            continue;
        for (const auto& Standing : Halix::JsonArray(League, "standings")) {
            // Standing ids are compared as text with the summoner id; the defaults keep entries
            // without the field from matching a real id.
            if (Halix::JsonStr(Standing, "id", "-1") != std::to_string(SummonerId))
                continue;
            Rating.LeaguePoints = Halix::JsonInt(Standing, "points");
            const Halix::TJson Series = Halix::JsonArray(Standing, "miniseriesResults");
            for (const auto& Result : Series) {
                Rating.SeriesWins += Result == "W" ? 1 : 0;
                Rating.SeriesLosses += Result == "L" ? 1 : 0;
            }
            if (!Series.empty())
                Rating.SeriesTarget = static_cast<int32_t>(Series.size() / 2 + 1);
            break;
        }
        break;
    }
    return Rating;
}

// One player of the game-flow session in the web API's form.
Halix::TJson PlayerOf(const Halix::TJson& Player, int32_t TeamId, const Halix::TJson& Selections)
{
    Halix::TJson P = Halix::TJson::object();
    P["summonerName"] = Halix::JsonStr(Player, "summonerName");
    P["teamId"] = TeamId;
    // -1 marks a player without an icon.
    P["profileIconId"] = Halix::JsonInt(Player, "profileIconId", -1);
    const bool Bot = Halix::JsonExists(Player, "botSkillLevel");
    P["bot"] = Bot;
    const std::string Internal = Halix::JsonStr(Player, "summonerInternalName");
    int32_t ChampionId = 0;
    if (Bot) {
        // "bot_Annie_xyz": the champion's name sits between "bot_" and the next "_".
        std::string Name = Halix::ReplaceAll(Internal, "bot_", "");
        Name = Name.substr(0, Name.find('_'));
        ChampionId = ChampionByAnyName(Name).Key;
    }
    P["championId"] = ChampionId;
    P["spell1Id"] = 0;
    P["spell2Id"] = 0;
    // A champion selection of the same internal name overrides the bot's guessed champion and sets
    // the spells; players without a selection keep championId 0 (or the bot's guess) and spells 0.
    for (const auto& Selection : Selections)
        if (Halix::JsonStr(Selection, "summonerInternalName") == Internal) {
            P["championId"] = Halix::JsonInt(Selection, "championId");
            P["spell1Id"] = Halix::JsonInt(Selection, "spell1Id");
            P["spell2Id"] = Halix::JsonInt(Selection, "spell2Id");
            break;
        }
    return P;
}

} // namespace

std::string TLCUAPI::Request(const std::string& Method, const std::string& Path, const std::string& Body,
                             bool LogAlways, int32_t* Status)
{
    const auto Start = std::chrono::steady_clock::now();
    // Read once per request, so port and password stay consistent for the call even if the client
    // restarts meanwhile.
    const TLCUInfo Info = LCUInfo();
    int32_t LastStatus = 0;
    std::string Answer;
    std::string Error;
    const std::string Root = LCURootCertificate(Error);
    // Without the root certificate no request is made: the answer stays empty and the status stays
    // 0.
    if (Root.empty()) {
        Halix::Log("LCU API exception (ECertificate): " + Error);
    } else {
        auto Client = Halix::NewHttpClient();
        Client.ConnectTimeout = TimeoutMs;
        Client.ReadTimeout = TimeoutMs;
        // The client is reached on the loopback address under user "riot" with the password from
        // LCUInfo.
        Client.OnlyTls12 = true;
        Client.SetBasicAuthentication("riot", Info.Pass);
        Client.SetRootCertificate(Root);
        Client.SetStopToken(Halix::CurrentStopToken());
        const std::string Url = "https://127.0.0.1:" + std::to_string(Info.Port) + Path;
        bool TooLarge = false;
        const Halix::THttpClient::TSink Sink = [&](std::string_view Bytes) {
            if (Answer.size() + Bytes.size() > MaxAnswerBytes) {
                TooLarge = true;
                return false;
            }
            Answer.append(Bytes);
            return true;
        };
        const Halix::THttpResponse Response =
            Method == "PUT" ? Client.Put(Url, Body, "application/json") : Client.Get(Url, Sink);
        LastStatus = Response.Status;
        if (Response.Ok()) {
            // A successful PUT answers with the fixed text "success", which SetSummonerIcon
            // compares against.
            if (Method == "PUT")
                Answer = "success";
        } else {
            // A failed request always returns an empty string, whatever part of the body arrived.
            Answer.clear();
            // An error status is an answer (not logged in, no such game), not an exception.
            if (TooLarge)
                Halix::Log("LCU API exception (EResponseTooLarge): the answer is larger than " +
                           std::to_string(MaxAnswerBytes) + " bytes");
            else if (Response.Status < 400)
                Halix::Log("LCU API exception (" + ErrorClass(Response.Error) + "): " +
                           (Info.Pass.empty() ? Response.Error
                                              : Halix::ReplaceAll(Response.Error, Info.Pass, "<password>")));
        }
    }
    // Right after the client starts nobody is logged in yet: that 404 is expected, not news.
    if (LogAlways || LastStatus != 404) {
        const auto Elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start)
                .count();
        Halix::Log("LCU API: " + std::to_string(Elapsed) + "ms (" + std::to_string(LastStatus) +
                   "):  " + Path);
    }
    // Status is optional; callers that pass nullptr only get the body.
    if (Status)
        *Status = LastStatus;
    return Answer;
}

Halix::TJson TLCUAPI::RequestJson(const std::string& Path, bool LogAlways)
{
    const std::string Body = Request("GET", Path, {}, LogAlways);
    // Both an empty answer and unparsable JSON become an empty object, so a failed request and an
    // unexpected answer look the same to callers.
    if (Body.empty())
        return Halix::TJson::object();
    auto Parsed = Halix::JsonParse(Body);
    return Parsed ? std::move(*Parsed) : Halix::TJson::object();
}

bool TLCUAPI::SupportsRequestType(TRequestType Type) const
{
    // Spectator game info is the only request type reported as unsupported.
    return Type != TRequestType::SpectatorGameInfo;
}

bool TLCUAPI::SupportsServer(const TServer& Server) const
{
    // The client answers only for the logged-in user's own region, so a server is supported only
    // when its Riot name equals the default account's.
    return TServiceManager::IsActive(ConditionClientFolderFound) && LCUInfo().LoggedIn &&
           RiotNameOf(Server) == RiotNameOf(DefaultAccount().Server);
}

bool TLCUAPI::RetrieveLoginSummonerData(TAccount& Account)
{
    // LogAlways is false so that the expected 404 before login adds no log line on each poll.
    const auto Summoner = RequestJson("/lol-summoner/v1/current-summoner", false);
    if (!Halix::JsonExists(Summoner, "summonerId"))
        return false;
    const auto Region = RequestJson("/riotclient/get_region_locale");
    Account.SetName(Halix::JsonStr(Summoner, "displayName"));
    Account.SetId(Halix::JsonInt64(Summoner, "summonerId"));
    Account.AccountId = Halix::JsonInt64(Summoner, "accountId");
    // The account keeps its current server when the region answer lacks "region".
    Account.Server = Halix::JsonStr(Region, "region", Account.Server);
    return true;
}

bool TLCUAPI::RetrieveSummonerInfoByName(TSummoner& Summoner) const
{
    // Bots have no summoner record; the lookups report success without a request so that callers
    // carry on.
    if (Summoner.Bot)
        return true;
    const auto Reply =
        RequestJson("/lol-summoner/v2/summoners?name=" + TLoLAPI::Encode(Summoner.Account.Name()));
    // The query by name returns an array; only its first element is used, and an id of 0 counts as
    // not found.
    const auto* First = Halix::JsonFind(Reply, "[0]");
    if (!First || Halix::JsonInt64(*First, "summonerId") == 0)
        return false;
    Summoner.Account.SetId(Halix::JsonInt64(*First, "summonerId"));
    Summoner.Account.AccountId = Halix::JsonInt64(*First, "accountId");
    Summoner.ProfileIconId = Halix::JsonInt(*First, "profileIconId");
    Summoner.Level = Halix::JsonInt(*First, "summonerLevel");
    return true;
}

bool TLCUAPI::RetrieveSummonerInfoById(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    const auto Reply =
        RequestJson("/lol-summoner/v2/summoners/?ids=[" + std::to_string(Summoner.Account.Id()) + "]");
    const auto* First = Halix::JsonFind(Reply, "[0]");
    // A missing display name counts as not found; the account's id is left as it was.
    if (!First || Halix::JsonStr(*First, "displayName").empty())
        return false;
    Summoner.Account.SetName(Halix::JsonStr(*First, "displayName"));
    Summoner.ProfileIconId = Halix::JsonInt(*First, "profileIconId");
    Summoner.Level = Halix::JsonInt(*First, "summonerLevel");
    return true;
}

bool TLCUAPI::RetrieveFreeChampions(const TServer&, Halix::TJson& FreeChampions) const
{
    // The server argument is ignored: the inventory is always the default account's.
    const auto Reply = RequestJson("/lol-collections/v1/inventories/" +
                                   std::to_string(DefaultAccount().Id()) + "/champions");
    Halix::TJson Free = Halix::TJson::array();
    if (Reply.is_array())
        for (const auto& Champion : Reply)
            if (Halix::JsonBool(Champion, "freeToPlay"))
                Free.push_back(Champion);
    // FreeChampions is replaced even on failure, then holding an empty "champions" array.
    FreeChampions = Halix::TJson::object();
    FreeChampions["champions"] = std::move(Free);
    return Reply.is_array() && !Reply.empty();
}

bool TLCUAPI::RetrieveChampionMastery(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    const auto Reply = RequestJson("/lol-collections/v1/inventories/" +
                                   std::to_string(Summoner.Account.Id()) + "/champion-mastery");
    if (!Reply.is_array() || Reply.empty())
        return false;
    // True even when the champion has no mastery entry; the mastery fields are then left
    // unchanged.
    for (const auto& Entry : Reply)
        if (Halix::JsonInt(Entry, "championId") == Summoner.Champion.Key) {
            Summoner.MasteryLevel = Halix::JsonInt(Entry, "championLevel");
            Summoner.MasteryScore = Halix::JsonInt(Entry, "championPoints");
            break;
        }
    return true;
}

bool TLCUAPI::RetrieveRecentResults(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    const auto Reply = MatchList(*this, Summoner.Account);
    if (!Halix::JsonExists(Reply, "games.games"))
        return false;
    // The counters are reset only once the list is known to exist, so a failed request keeps the
    // previous values.
    Summoner.RecentWins = 0;
    Summoner.RecentLosses = 0;
    const std::string CurrentSeasonName = "SEASON201" + std::to_string(CurrentSeason);
    for (const auto& Game : Halix::JsonArray(Reply, "games.games")) {
        const auto* Participant = ParticipantOf(Game, Summoner.Account.AccountId);
        if (!Participant)
            continue;
        if (Halix::JsonBool(*Participant, "stats.win"))
            ++Summoner.RecentWins;
        else
            ++Summoner.RecentLosses;
        // The first game on map id 11 whose season name ends with the current season's name, in
        // list order, is kept; later games never replace it because of the GameId test.
        if (Summoner.CurrentSeasonGame.GameId == 0 && Halix::JsonInt(Game, "mapId") == 11 &&
            SeasonOf(Halix::JsonInt64(Game, "gameCreation")).ends_with(CurrentSeasonName)) {
            Summoner.CurrentSeasonGame.GameId = Halix::JsonInt64(Game, "gameId");
            Summoner.CurrentSeasonGame.Champion =
                ChampionByKey(Halix::JsonInt(*Participant, "championId", Halix::JsonInt(Game, "championId")));
            Summoner.CurrentSeasonGame.Server = Halix::JsonStr(Game, "platformId", Summoner.Account.Server);
        }
    }
    return true;
}

bool TLCUAPI::RetrieveRoleStats(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    const auto Reply = MatchList(*this, Summoner.Account);
    if (!Halix::JsonExists(Reply, "games.games"))
        return false;
    // RoleGames is indexed by role minus one; roles of 0 or below from RoleOfLane are not counted.
    Summoner.RoleGames.fill(0);
    for (const auto& Game : Halix::JsonArray(Reply, "games.games")) {
        const auto* Participant = ParticipantOf(Game, Summoner.Account.AccountId);
        if (!Participant)
            continue;
        const int32_t Role = RoleOfLane(Halix::JsonStr(*Participant, "timeline.lane"),
                                        Halix::JsonStr(*Participant, "timeline.role"));
        if (Role > 0)
            ++Summoner.RoleGames[static_cast<size_t>(Role - 1)];
    }
    return true;
}

bool TLCUAPI::RetrieveLeagues(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    const int64_t Id = Summoner.Account.Id();
    const auto Reply = RequestJson("/lol-leagues/v1/summoner-leagues/" + std::to_string(Id));
    if (!Reply.is_array() || Reply.empty())
        return false;
    for (const auto& Entry : Reply) {
        const std::string Queue = Halix::JsonStr(Entry, "queueType");
        // Queue types other than these three are skipped; the numbers are the queue ids given to
        // the ratings.
        if (Queue == "SOLO5V5")
            Summoner.SoloQueueRating = RatingOf(Entry, 4, Id);
        else if (Queue == "FLEXSR")
            Summoner.FlexRating5v5 = RatingOf(Entry, 440, Id);
        else if (Queue == "FLEXTT")
            Summoner.FlexRating3v3 = RatingOf(Entry, 9, Id);
    }
    return true;
}

bool TLCUAPI::RetrieveMatchList(const TAccount& Account, TMatchCollection& Collection) const
{
    // The copy keeps the caller's account unchanged; clearing OnUpdate keeps the listener out of
    // the copies stored in each match.
    TAccount Owner = Account;
    Owner.OnUpdate = nullptr;
    const auto Reply = MatchList(*this, Owner);
    for (const auto& Game : Halix::JsonArray(Reply, "games.games")) {
        const int64_t GameId = Halix::JsonInt64(Game, "gameId");
        // Games already in the collection and entries without an id are skipped, so repeated calls
        // add only new games.
        if (GameId == 0 || Collection.Contains(GameId))
            continue;
        const auto* Participant = ParticipantOf(Game, Owner.AccountId);
        if (!Participant)
            continue;
        TMatchData Data;
        Data.ChampId = Halix::JsonInt(*Participant, "championId");
        Data.TeamId = Halix::JsonInt(*Participant, "teamId");
        Data.Date = CreationOf(Game);
        Data.Account = Owner;
        Data.Account.Server = Halix::JsonStr(Game, "platformId", Owner.Server);
        Data.DamageDealt = Halix::JsonInt(*Participant, "stats.totalDamageDealt");
        Collection.Matches.emplace(GameId, std::move(Data));
    }
    // The result is false in every case, also after entries were added; the added matches are the
    // outcome.
    return false;
}

bool TLCUAPI::RetrievePastSeasonTier(TSummoner& Summoner, int32_t Season) const
{
    if (Summoner.Bot)
        return true;
    // The client only knows the season before the current one.
    if (Season + 1 != CurrentSeason)
        return false;
    const auto Reply =
        RequestJson("/lol-summoner/v2/summoners?name=" + TLoLAPI::Encode(Summoner.Account.Name()));
    const auto* First = Halix::JsonFind(Reply, "[0]");
    if (!First)
        return false;
    Summoner.Season(Season).Tier = TierFromText(Halix::JsonStr(*First, "lastSeasonHighestRank"));
    Summoner.Season(Season).TierLoaded = true;
    return true;
}

bool TLCUAPI::RetrieveSpectatorGameInfo(TAccount& Account, Halix::TJson& GameInfo) const
{
    const auto Session = RequestJson("/lol-gameflow/v1/session");
    const TAccount User = DefaultAccount();
    // The session is the user's own game: for anyone else only when it is the game asked about.
    if ((Account.Name() != User.Name() || Account.Server != User.Server) &&
        Halix::JsonInt64(Session, "gameData.gameId", 2) != Halix::JsonInt64(GameInfo, "tmpId", 1))
        return false;
    if (!Halix::JsonExists(Session, "gameData"))
        return false;
    Halix::TJson Info = Halix::TJson::object();
    Info["observers"] = {{"encryptionKey", ""}};
    Info["gameId"] = Halix::JsonInt64(Session, "gameData.gameId");
    const int32_t Queue = TQueue::ByInternalName(Halix::JsonStr(Session, "gameData.queue.type")).Id();
    // The queue id found by internal name wins; the session's numeric queue id is the fallback,
    // and -1 when both are missing.
    Info["gameQueueConfigId"] = Queue >= 0 ? Queue : Halix::JsonInt(Session, "gameData.queue.id", -1);
    Info["gameType"] = "MATCHED_GAME";
    Info["mapId"] = Halix::JsonInt(Session, "map.id");
    Halix::TJson Participants = Halix::TJson::array();
    const Halix::TJson Selections = Halix::JsonArray(Session, "gameData.playerChampionSelections");
    // Team one becomes team id 100 and team two 200.
    for (const auto& [Team, TeamId] :
         {std::pair{"gameData.teamOne", 100}, std::pair{"gameData.teamTwo", 200}})
        for (const auto& Player : Halix::JsonArray(Session, Team))
            Participants.push_back(PlayerOf(Player, TeamId, Selections));
    Info["participants"] = std::move(Participants);
    GameInfo = std::move(Info);
    return true;
}

bool TLCUAPI::RetrieveMatch(TMatch& Match, const TMatchData& MatchData) const
{
    const std::string Id = std::to_string(Match.GameId);
    const auto Reply = RequestJson("/lol-match-history/v1/games/" + Id);
    if (!Halix::JsonExists(Reply, "gameId") || Halix::JsonInt64(Reply, "gameId") != Match.GameId)
        return false;
    // Only the first team's result is read: "Win" gives team 1, anything else, a missing field
    // included, gives team 2.
    Match.WinningTeam = Halix::JsonStr(Reply, "teams[0].win", "Fail") == "Win" ? 1 : 2;
    Match.Team1Bans = BansOf(Reply, "teams[0]");
    Match.Team2Bans = BansOf(Reply, "teams[1]");
    Match.Queue = TQueue::ById(Halix::JsonInt(Reply, "queueId", -1));
    Match.Version = Halix::JsonStr(Reply, "gameVersion");
    const int64_t CreationMs = Halix::JsonInt64(Reply, "gameCreation");
    Match.Creation = Halix::FromUnixMs(CreationMs);
    Match.Duration = Halix::JsonInt(Reply, "gameDuration");
    Match.MapId = Halix::JsonInt(Reply, "mapId");
    Match.Season = SeasonOf(CreationMs);
    if (MatchData.UserId != 0)
        Match.UserIndex = MatchData.UserId;

    // ReadParticipants fills the players; the timeline is a second request and fills Match after
    // the participants.
    ReadParticipants(Match, Reply, MatchData, true);
    // The client's timeline has the web API's form.
    TRiotReplies::Timeline(Match, RequestJson("/lol-match-history/v1/game-timelines/" + Id));
    return true;
}

bool TLCUAPI::RetrieveGrade(TMatch& Match, const Halix::TJson& GradeData) const
{
    // A match that already has a grade is left alone and costs no request.
    if (!Match.Grade.empty())
        return true;
    const Halix::TJson Grades =
        Halix::JsonExists(GradeData, "deltas") ? GradeData : RequestJson("/lol-match-history/v1/delta");
    for (const auto& Delta : Halix::JsonArray(Grades, "deltas"))
        if (Halix::JsonInt64(Delta, "gameId") == Match.GameId) {
            Match.Grade = Halix::JsonStr(Delta, "champMastery.grade");
            return true;
        }
    return false;
}

Halix::TJson TLCUAPI::GetAvailableGrades()
{
    return RequestJson("/lol-match-history/v1/delta");
}

bool TLCUAPI::RetrieveRecentGameId(int64_t& GameId)
{
    const auto Reply = RequestJson("/lol-match-history/v1/delta");
    const int64_t Now = Halix::ToUnixSeconds(Halix::NowUtc());
    for (const auto& Delta : Halix::JsonArray(Reply, "deltas"))
        if (Now - RoundedSeconds(Halix::JsonInt64(Delta, "platformDelta.timestamp")) <= RecentGameSeconds) {
            GameId = Halix::JsonInt64(Delta, "gameId");
            return true;
        }
    return false;
}

bool TLCUAPI::ReplaysAvailable()
{
    // False when the request fails, since the flag is then missing.
    return Halix::JsonBool(RequestJson("/lol-replays/v1/configuration"), "isReplaysEnabled");
}

std::string TLCUAPI::GetReplayDownloadURL(int64_t GameId)
{
    return TextAnswer(
        Request("GET", "/lol-replays/v1/rofls/" + std::to_string(GameId) + "/fetchRoflDownloadUrl"));
}

std::string TLCUAPI::GetHighlightsPath()
{
    const std::string Folder = TextAnswer(Request("GET", "/lol-highlights/v1/highlights-folder-path"));
    if (Folder.empty())
        return {};
    // The client names a Windows folder; under Wine it lies in the client's prefix.
    if (const std::string Prefix = Halix::WinePrefixOfPath(GamePaths().LCU.Client); !Prefix.empty())
        if (const std::string Native = Halix::TranslateWindowsPath(Folder, Prefix); !Native.empty())
            return Halix::IncludeTrailingSeparator(Native);
    // Folder is not empty here, so back() is valid; the separator follows the style of the
    // client's text, and one is appended when missing.
    const char Separator = Folder.find('\\') != std::string::npos ? '\\' : '/';
    return Folder.back() == Separator ? Folder : Folder + Separator;
}

int32_t TLCUAPI::GetSummonerIcon()
{
    // -1 when the request fails or the field is missing.
    return Halix::JsonInt(RequestJson("/lol-summoner/v1/current-summoner"), "profileIconId", -1);
}

bool TLCUAPI::SetSummonerIcon(int32_t IconId)
{
    const Halix::TJson Body = {{"profileIconId", IconId}};
    // True only when the PUT succeeded, as Request then answers "success".
    return Request("PUT", "/lol-summoner/v1/current-summoner/icon", Halix::JsonDump(Body)) == "success";
}

std::vector<int32_t> TLCUAPI::GetAvailableSummonerIcons(int64_t SummonerId)
{
    std::vector<int32_t> Icons;
    const auto Reply =
        RequestJson("/lol-collections/v1/inventories/" + std::to_string(SummonerId) + "/summoner-icons");
    // Entries that are not integers are skipped.
    for (const auto& Icon : Halix::JsonArray(Reply, "icons"))
        if (Icon.is_number_integer())
            Icons.push_back(Icon.get<int32_t>());
    return Icons;
}

std::string TLCUAPI::GetSummonerNameFromActiveGame(int64_t Id)
{
    const auto Session = RequestJson("/lol-gameflow/v1/session");
    // Only the active session's game is answered; the first non-empty player name, team one before
    // team two, is returned.
    if (Halix::JsonInt64(Session, "gameData.gameId", 2) != Id)
        return {};
    for (const char* Team : {"gameData.teamOne", "gameData.teamTwo"})
        for (const auto& Player : Halix::JsonArray(Session, Team))
            if (std::string Name = Halix::JsonStr(Player, "summonerName"); !Name.empty())
                return Name;
    return {};
}

TStartupStep LeagueClientStep()
{
    // The start-up step registers this API and forwards the client's credentials event to TGame;
    // its shutdown part stops the message hook before removing the callback.
    return {"League client",
            [] {
                TLoLAPI::RegisterAPI(std::make_shared<TLCUAPI>());
                TLoLMessageHook::RegisterCallback(PlayerCredentialsEvent, [](const Halix::TJson& Data) {
                    TGame::StoreClientCredentials(Data);
                });
                return std::string();
            },
            [] {
                TLoLMessageHook::Shutdown();
                TLoLMessageHook::RemoveCallback(PlayerCredentialsEvent);
            }};
}

} // namespace Qorva
