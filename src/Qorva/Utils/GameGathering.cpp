#include "Qorva/Utils/GameGathering.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Classes/Roles.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/LCUAPI.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/LoLAPI/SummonerStatistics.h"
#include "Qorva/Replays/ReplayRecorder.h"
#include "Qorva/Services/LogFileSummonerCheck.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLLauncher.h"
#include "Qorva/Utils/LoLSettings.h"
#include "Qorva/Utils/MakerServices.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cxxabi.h>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <typeinfo>

namespace fs = std::filesystem;

namespace Qorva {

namespace {

std::mutex GTimingsLock;
TGatherTimings GTimings;

std::chrono::steady_clock::time_point Now(const TGatherTimings& Timings)
{
    return Timings.Now ? Timings.Now() : std::chrono::steady_clock::now();
}

// The keystones of the rune paths (precision, domination, sorcery, resolve, inspiration).
constexpr std::array<int32_t, 17> Keystones{8005, 8008, 8021, 8010, 8112, 8124, 8128, 9923, 8214,
                                            8229, 8230, 8437, 8439, 8465, 8351, 8359, 8326};

// Runs Call with the overlay on the main thread; nothing without one.
void WithView(const std::function<void(IStatisticsView&)>& Call)
{
    Halix::SynchronizeFromWorker([&Call] {
        if (IStatisticsView* View = StatisticsView())
            Call(*View);
    });
}

void StepProgress(int32_t Steps)
{
    Halix::QueueFromWorker([Steps] {
        if (IStatisticsView* View = StatisticsView())
            for (int32_t I = 0; I < Steps; ++I)
                View->StepProgress();
    });
}

std::vector<std::shared_ptr<TSummoner>> SummonersOf(const TGame& Game)
{
    std::lock_guard Lock(Game.DataLock);
    return Game.Summoners;
}

// The main thread shows Summoner's row; he is not written any more (his thread has ended).
void ShowSummoner(const std::shared_ptr<TSummoner>& Summoner)
{
    WithView([&Summoner](IStatisticsView& View) { View.ShowSummoner(*Summoner); });
}

std::string ErrorClass(const std::exception& Error)
{
    int Status = 0;
    char* Demangled = abi::__cxa_demangle(typeid(Error).name(), nullptr, nullptr, &Status);
    if (Status != 0 || Demangled == nullptr)
        return typeid(Error).name();
    std::string Result = Demangled;
    std::free(Demangled);
    return Result;
}

// Runs Work for every player, each on a thread of its own, and waits for all. A thread that
// cannot be created leaves its player's work to the calling thread.
void ForEachOnOwnThread(const std::vector<std::shared_ptr<TSummoner>>& Summoners,
                        const std::function<void(const std::shared_ptr<TSummoner>&)>& Work)
{
    std::vector<std::thread> Threads;
    Threads.reserve(Summoners.size());
    for (const auto& Summoner : Summoners) {
        try {
            Threads.emplace_back([&Work, Summoner] { Work(Summoner); });
        } catch (const std::system_error&) {
            Work(Summoner);
        }
    }
    for (auto& Thread : Threads)
        Thread.join();
}

void AddPlayersFromGameInfo(TGame& Game)
{
    std::lock_guard Lock(Game.DataLock);
    const Halix::TJson Participants = Halix::JsonArray(Game.GameInfo, "participants");
    int32_t Counts[3] = {0, 0, 0};
    for (const auto& P : Participants) {
        const int32_t Team = Halix::JsonInt(P, "teamId") / 100;
        if ((Team != 1 && Team != 2) || Game.Summoners.size() >= 10 || Counts[Team] >= 5)
            continue;
        ++Counts[Team];
        const int32_t Position = Counts[Team] + Team * 5 - 5;
        TAccount Account(Halix::JsonStr(P, "summonerName"), Game.Server, Halix::JsonInt64(P, "summonerId"));
        Game.Summoners.push_back(std::make_shared<TSummoner>(
            TSummoner::Create(Account, Halix::JsonInt(P, "championId"), Position, Team)));
    }
}

bool EveryParticipantNamed(const Halix::TJson& GameInfo)
{
    const Halix::TJson Participants = Halix::JsonArray(GameInfo, "participants");
    if (Participants.empty())
        return false;
    return std::all_of(Participants.begin(), Participants.end(),
                       [](const Halix::TJson& P) { return !Halix::JsonStr(P, "summonerName").empty(); });
}

void PlayersFromLog(const std::shared_ptr<TGame>& Game, const TGatherTimings& Timings)
{
    WithView([](IStatisticsView& View) { View.ShowLoadingMessage(""); });
    if (!TServiceManager::Freeing()) {
        auto* Service = new TLogFileSummonerCheckService(Game, Timings.LogInterval);
        Halix::TConnection Listener = TServiceManager::AddConditionListener(
            ConditionGameNotRunning, [Service] { Service->Stop(); },
            TConditionListenerSubscriptionType::Active, false);
        TServiceManager::StartService(Service);
        const auto Deadline = std::chrono::steady_clock::now() + Timings.LogWait;
        while (!Service->TerminatedEvent().IsSet() && !Halix::CurrentThreadTerminated() &&
               std::chrono::steady_clock::now() < Deadline)
            Service->TerminatedEvent().WaitFor(50);
        Listener.Disconnect();
        TServiceManager::FreeService(Service);
    }
    WithView([](IStatisticsView& View) { View.HideLoadingMessage(); });
    Halix::Log("Summoner names retrieved.");
}

// Every player's statistics, each on a thread of his own; then the averages.
void GatherStatistics(const std::shared_ptr<TGame>& Game)
{
    const auto Summoners = SummonersOf(*Game);
    const int32_t Season = Game->SelectedSeason.load();
    {
        std::lock_guard Lock(Game->DataLock);
        for (const auto& Summoner : Summoners)
            Game->Translations.emplace_back(Halix::RegisterTranslation([Weak = std::weak_ptr(Summoner)] {
                if (auto S = Weak.lock())
                    if (IStatisticsView* View = StatisticsView())
                        View->ShowSummoner(*S);
            }));
    }
    ForEachOnOwnThread(Summoners, [Season](const std::shared_ptr<TSummoner>& Summoner) {
        try {
            GetStatistics(*Summoner, Season, StepProgress);
        } catch (const std::exception& E) {
            Halix::Log(ErrorClass(E) + " retrieving statistics of " + Summoner->Account.Name() + ": " +
                       E.what());
        }
        ShowSummoner(Summoner);
    });
}

} // namespace

void SetGatherTimings(TGatherTimings Timings)
{
    std::lock_guard Lock(GTimingsLock);
    GTimings = std::move(Timings);
}

TGatherTimings GatherTimings()
{
    std::lock_guard Lock(GTimingsLock);
    return GTimings;
}

int32_t KeystoneOf(const Halix::TJson& PerkIds)
{
    if (!PerkIds.is_array())
        return 0;
    for (const auto& Perk : PerkIds) {
        if (!Perk.is_number_integer())
            continue;
        const int64_t Id = Perk.get<int64_t>();
        if (std::find(Keystones.begin(), Keystones.end(), Id) != Keystones.end())
            return static_cast<int32_t>(Id);
    }
    return 0;
}

void LookUpGameInfo(TGame& Game)
{
    TAccount Account;
    TServer Server;
    {
        std::lock_guard Lock(Game.DataLock);
        if (Halix::JsonExists(Game.GameInfo, "gameId"))
            return;
        Account = Game.Account;
        Server = Game.Server;
    }
    if (Account.Name().empty() && TLCUAPI().SupportsServer(Server)) {
        const std::string Name = TLCUAPI::GetSummonerNameFromActiveGame(Game.Id.load());
        if (!Name.empty())
            Account = TAccount(Name, Server, 0);
    }
    if (Account.Name().empty())
        return;
    Halix::TJson Info = {{"tmpId", Game.Id.load()}};
    TLoLAPI::RetrieveSpectatorGameInfo(Account, Info);
    std::lock_guard Lock(Game.DataLock);
    Game.Account.Assign(Account);
    Game.GameInfo = Info.is_object() ? std::move(Info) : Halix::TJson::object();
}

void ApplyGameInfo(TGame& Game)
{
    std::lock_guard Lock(Game.DataLock);
    const Halix::TJson& Info = Game.GameInfo;
    const int64_t InfoId = Halix::JsonInt64(Info, "gameId");
    if (Game.Id != 0 && Game.Id != InfoId)
        return;
    if (Game.Id <= 0) {
        Game.Id = InfoId;
        if (InfoId != 0)
            Halix::Log("GameId found (ING): " + std::to_string(InfoId));
    }
    if (Game.Map == 0)
        Game.Map = Halix::JsonInt(Info, "mapId");
    const std::string Type = Halix::JsonStr(Info, "gameType");
    if (Type == "CUSTOM_GAME")
        Game.Queue = TQueue::ByInternalName("CUSTOM");
    else if (Type == "TUTORIAL_GAME")
        Game.Queue = TQueue::ByInternalName("TUTORIAL");
    else
        Game.Queue = TQueue::ById(Halix::JsonInt(Info, "gameQueueConfigId", -1));
    if (Halix::JsonExists(Info, "observers.encryptionKey"))
        Game.SpectatorKey = Halix::JsonStr(Info, "observers.encryptionKey");
    for (const auto& P : Halix::JsonArray(Info, "participants")) {
        const std::string Name = Halix::JsonStr(P, "summonerName");
        for (const auto& Summoner : Game.Summoners) {
            if (Summoner->Account.Name() != Name)
                continue;
            Summoner->Account.SetId(Halix::JsonInt64(P, "summonerId"));
            Summoner->ProfileIconId = Halix::JsonInt(P, "profileIconId");
            Summoner->Spell1Id = Halix::JsonInt(P, "spell1Id", -1);
            Summoner->Spell2Id = Halix::JsonInt(P, "spell2Id", -1);
            Summoner->Bot = Halix::JsonBool(P, "bot");
            Summoner->PrimaryPath = Halix::JsonInt(P, "perks.perkStyle");
            Summoner->SecondaryPath = Halix::JsonInt(P, "perks.perkSubStyle");
            Summoner->Keystone = KeystoneOf(Halix::JsonArray(P, "perks.perkIds"));
        }
    }
}

void GameIdFromClientEvent(TGame& Game)
{
    const TGatherTimings Timings = GatherTimings();
    const auto Event = TGame::ClientCredentials();
    if (!Event || Now(Timings) - Event->Arrival > Timings.ClientEventMaxAge)
        return;
    const int64_t EventId = Halix::JsonInt64(Event->Data, "body.gameId");
    if (EventId == 0 || EventId == Game.Id)
        return;
    TServer Server;
    {
        std::lock_guard Lock(Game.DataLock);
        Server = Game.Server;
    }
    if (Game.IdPossiblyInvalid) {
        Game.Id = EventId;
        const bool Valid = IsValidGameId(Server, EventId);
        Game.IdPossiblyInvalid = !Valid;
        if (Valid)
            Halix::Log("GameId found (LCDS): " + std::to_string(EventId));
    } else if (Game.Id != 0) {
        StoreLocalGameIdDif(EventId - Game.Id);
    }
    std::lock_guard Lock(Game.DataLock);
    if (Game.SpectatorKey.empty())
        Game.SpectatorKey = Halix::JsonStr(Event->Data, "body.observerEncryptionKey");
}

void GameIdByDifference(TGame& Game)
{
    const int64_t Difference = LocalGameIdDif();
    const int64_t Candidate = Game.Id - Difference;
    TServer Server;
    {
        std::lock_guard Lock(Game.DataLock);
        Server = Game.Server;
    }
    if (!IsValidGameId(Server, Candidate))
        return;
    Game.Id = Candidate;
    Game.IdPossiblyInvalid = false;
    Halix::Log("GameId found (DIFF): " + std::to_string(Candidate) + " (local diff is " +
               std::to_string(Difference) + ")");
}

int32_t MapFromLoadTimings(const std::string& DataFolder)
{
    std::error_code Error;
    fs::path Newest;
    fs::file_time_type NewestTime{};
    for (fs::directory_iterator It(DataFolder, Error), End; !Error && It != End; It.increment(Error)) {
        const std::string Name = It->path().filename().string();
        if (!Name.starts_with("loadtimings_Map") || !Name.ends_with(".txt") || !It->is_regular_file(Error))
            continue;
        const auto Time = It->last_write_time(Error);
        if (!Error && (Newest.empty() || Time > NewestTime)) {
            Newest = It->path();
            NewestTime = Time;
        }
    }
    if (Newest.empty())
        return 0;
    std::string Name = Newest.filename().string();
    for (const std::string_view Part : {"loadtimings_Map", "_default", ".txt"})
        for (size_t At = Name.find(Part); At != std::string::npos; At = Name.find(Part))
            Name.erase(At, Part.size());
    int32_t Map = 0;
    const auto [Last, Failed] = std::from_chars(Name.data(), Name.data() + Name.size(), Map);
    return Failed == std::errc() && Last == Name.data() + Name.size() ? Map : 0;
}

Halix::TJson RecordingPlayerList(const std::vector<std::shared_ptr<TSummoner>>& Summoners)
{
    Halix::TJson List = Halix::TJson::array();
    for (const auto& S : Summoners)
        List.push_back({{"summoner", S->Account.Name()},
                        {"champion", S->Champion.Name},
                        {"championId", S->Champion.Key},
                        {"team", S->TeamId},
                        {"perks",
                         {{"perkStyle", S->PrimaryPath},
                          {"perkSubStyle", S->SecondaryPath},
                          {"perkIds", Halix::TJson::array({S->Keystone})}}}});
    return List;
}

void StartRecording(TGame& Game)
{
    TRecordingRequest Request;
    {
        std::lock_guard Lock(Game.DataLock);
        Request.GameId = Game.Id;
        Request.Server = Game.Server;
        Request.SpectatorKey = Game.SpectatorKey;
        Request.Account = Game.Account;
        Request.Spectator = Game.Observer;
        Request.PlayerList = RecordingPlayerList(Game.Summoners);
        Request.Queue = Game.Queue.Id();
        Request.Map = Game.Map;
    }
    if (Request.GameId == 0 || Request.SpectatorKey.empty() || Game.Replay || Game.IsCoOp ||
        !Halix::ReadSetting(Settings(), SettingKey::RecordReplays))
        return;
    if (Game.Observer && !Halix::ReadSetting(Settings(), SettingKey::RecordSpectator))
        return;
    if (!IsValidGameId(Request.Server, Request.GameId))
        return;
    if (TReplayRecorder::IsRecording(Request.GameId)) {
        TReplayRecorder::CancelTermination(Request.GameId);
        return;
    }
    Request.ClientVersion = GetInstalledClientVersion();
    TReplayRecorder::Create(std::move(Request));
}

bool RetrievePlayers(const std::shared_ptr<TGame>& Game)
{
    Halix::Log("Trying to retrieve summoner names.");
    LookUpGameInfo(*Game);
    bool Named = false;
    {
        std::lock_guard Lock(Game->DataLock);
        if (Game->Id != 0 && Halix::JsonInt64(Game->GameInfo, "gameId") != Game->Id)
            Game->GameInfo = Halix::TJson::object(); // it describes another game
        Named = EveryParticipantNamed(Game->GameInfo);
    }
    if (Named) {
        AddPlayersFromGameInfo(*Game);
        Halix::Log("Summoner names retrieved.");
    } else {
        PlayersFromLog(Game, GatherTimings());
    }
    std::lock_guard Lock(Game->DataLock);
    return !Game->Summoners.empty();
}

namespace {

void GatherSteps(const std::shared_ptr<TGame>& Game)
{
    const TGatherTimings Timings = GatherTimings();
    const std::string LogName = FindGameLog(Game->ReplayClient);
    {
        std::lock_guard Lock(Game->DataLock);
        Game->LogName = LogName;
    }
    std::error_code Error;
    TServiceManager::SetCondition(ConditionGameLogAvailable, !LogName.empty() && fs::exists(LogName, Error));

    if (const auto Prepared = TGame::PreparedGameInfo();
        Prepared && Now(Timings) - Prepared->Arrival <= Timings.PreparedMaxAge) {
        std::lock_guard Lock(Game->DataLock);
        Game->GameInfo = Prepared->GameInfo;
    }

    const bool Found = RetrievePlayers(Game);
    StepProgress(1);
    if (!Found) {
        Game->Gathering = false;
        Halix::Log("Failed to retrieve summoner names");
        if (Game->Ongoing) {
            Game->ResetWhileRunning();
            WithView([](IStatisticsView& View) {
                View.ShowLoadingMessage(Halix::Translate("Statistics.NoSummonerNames"));
                View.EnableReload(true);
            });
        }
        return;
    }

    size_t Count = 0;
    {
        std::lock_guard Lock(Game->DataLock);
        Count = Game->Summoners.size();
        if (Game->Account.Name().empty())
            Game->Account.Assign(Game->Summoners.front()->Account);
    }
    WithView([Count](IStatisticsView& View) {
        View.SetProgressMaximum(static_cast<int32_t>(Count) * StatisticsSteps + 3);
    });

    LookUpGameInfo(*Game);
    ApplyGameInfo(*Game);
    TServer Server;
    {
        std::lock_guard Lock(Game->DataLock);
        Server = Game->Server;
    }
    Game->IdPossiblyInvalid = Game->Id == 0 || !IsValidGameId(Server, Game->Id);
    GameIdFromClientEvent(*Game);
    if (Game->IdPossiblyInvalid)
        GameIdByDifference(*Game);

    StepProgress(1);
    std::string QueueName;
    {
        std::lock_guard Lock(Game->DataLock);
        QueueName = Game->Queue.ExternalName;
    }
    WithView([&QueueName](IStatisticsView& View) { View.ShowQueue(QueueName); });

    if (!Game->Submitted.exchange(true)) {
        const int32_t Region = RegionIndex(Server);
        Halix::TManagedThread::Spawn([Region] { CountVisit(1, Region); }, {});
    }

    if (Game->Map == 0) {
        const std::string DataFolder = Game->ReplayClient
                                           ? (fs::path(ReplayClientDirectory()) / "DATA").string()
                                           : GamePaths().GameDataDirectory;
        Game->Map = MapFromLoadTimings(DataFolder);
    }

    {
        std::lock_guard Lock(Game->DataLock);
        AssignRoles(Game->Summoners);
    }
    StartRecording(*Game);

    if (!TLoLAPI::SupportsServer(Server))
        Halix::Log("Warning: No API is currently available for the " + Server + " Server");

    std::vector<TSummoner*> WithoutId;
    const auto Summoners = SummonersOf(*Game);
    for (const auto& Summoner : Summoners)
        if (Summoner->Account.Id() == 0 && !Summoner->Bot)
            WithoutId.push_back(Summoner.get());
    // Nobody else writes the players before their statistics threads start.
    if (!WithoutId.empty())
        TLoLAPI::RetrieveSummonerInfoByName(WithoutId);
    StepProgress(1);

    GatherStatistics(Game);
    {
        std::lock_guard Lock(Game->DataLock);
        Game->Translations.emplace_back(Halix::RegisterTranslation([Weak = std::weak_ptr(Game)] {
            if (auto G = Weak.lock(); G && !G->Gathering)
                ShowAverages(*G);
        }));
    }
    Halix::SynchronizeFromWorker([&Game] {
        ShowAverages(*Game);
        if (IStatisticsView* View = StatisticsView())
            View->EnableReload(true);
    });
}

} // namespace

void GatherData(std::shared_ptr<TGame> Game)
{
    // This thread's own reference: the game may be replaced as current meanwhile.
    const std::shared_ptr<TGame> Held = std::move(Game);
    if (!Held)
        return;
    Held->Gathering = true;
    try {
        GatherSteps(Held);
    } catch (const std::exception& E) {
        // The game's end waits for gathering to end: it must end whatever went wrong.
        Halix::Log(ErrorClass(E) + " gathering game data: " + E.what());
    }
    Held->Gathering = false;
}

TTeamAverages TeamAverages(const std::vector<std::shared_ptr<TSummoner>>& Summoners, int32_t Team,
                           int32_t Season)
{
    TTeamAverages Total;
    for (const auto& S : Summoners) {
        if (!S || S->TeamId != Team || S->Bot)
            continue;
        TTeamAverages Sum = Total; // applied only when the whole player could be added
        try {
            if (S->SoloQueueRating.Valid) {
                ++Sum.SoloRatings;
                Sum.SoloRatingSum += S->SoloQueueRating.Rating();
            }
            if (S->FlexRating5v5.Valid) {
                ++Sum.FlexRatings;
                Sum.FlexRatingSum += S->FlexRating5v5.Rating();
            }
            const TSeasonInfo& Info = S->Season(Season);
            Sum.SeasonWins += Info.Wins;
            Sum.SeasonLosses += Info.Losses;
            if (S->Role >= 1 && S->Role <= 5)
                Sum.RoleGames += S->RoleGames[static_cast<size_t>(S->Role - 1)];
            for (const int32_t Games : S->RoleGames)
                Sum.AllRoleGames += Games;
            Sum.RecentWins += S->RecentWins;
            Sum.RecentLosses += S->RecentLosses;
            ++Sum.Summoners;
            Sum.LevelSum += S->Level;
            Total = Sum;
        } catch (const std::exception& E) {
            Halix::Log(ErrorClass(E) + " calculating averages (" + std::to_string(Team) + ", " +
                       std::to_string(Season) + "," + std::to_string(S->Role) + ")");
        }
    }
    return Total;
}

void ShowAverages(TGame& Game)
{
    Halix::AssertMainThread();
    const auto Summoners = SummonersOf(Game);
    if (Summoners.empty())
        return;
    const int32_t Season = Game.SelectedSeason.load();
    const TTeamAverages Team1 = TeamAverages(Summoners, 1, Season);
    const TTeamAverages Team2 = TeamAverages(Summoners, 2, Season);
    if (IStatisticsView* View = StatisticsView())
        View->ShowAverages(Season, Team1, Team2);
}

void InitializeDisplay()
{
    Halix::AssertMainThread();
    if (IStatisticsView* View = StatisticsView())
        View->InitializeDisplay();
}

void SwitchSeason(const std::shared_ptr<TGame>& Game, int32_t NewSeason)
{
    Halix::AssertMainThread();
    if (NewSeason < FirstRankedSeason || NewSeason > CurrentSeason)
        return;
    if (IStatisticsView* View = StatisticsView())
        View->EnableReload(false);
    Game->SelectedSeason = NewSeason;
    const auto Summoners = SummonersOf(*Game);
    std::vector<std::shared_ptr<TSummoner>> Missing;
    for (const auto& Summoner : Summoners) {
        if (IStatisticsView* View = StatisticsView())
            View->ShowSummoner(*Summoner);
        if (!Summoner->Season(NewSeason).StatsLoaded)
            Missing.push_back(Summoner);
    }
    auto Finish = [Game] {
        ShowAverages(*Game);
        if (IStatisticsView* View = StatisticsView())
            View->EnableReload(true);
    };
    if (Missing.empty()) {
        Finish();
        return;
    }
    Halix::TManagedThread::Spawn(
        [Missing, NewSeason, Finish] {
            ForEachOnOwnThread(Missing, [NewSeason](const std::shared_ptr<TSummoner>& Summoner) {
                try {
                    ReloadRankedStats(*Summoner, NewSeason);
                } catch (const std::exception& E) {
                    Halix::Log(ErrorClass(E) + " reloading ranked statistics of " + Summoner->Account.Name());
                }
                ShowSummoner(Summoner);
            });
            Halix::SynchronizeFromWorker(Finish);
        },
        {});
}

} // namespace Qorva
