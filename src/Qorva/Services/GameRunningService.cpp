/*
 * Follows the game process every five seconds by comparing it with the current game. This is how a
 * game start or end is detected. At a start it parses the game's command line to tell a spectated
 * or replayed game from a played one and to find its account, and it keeps a TGameCourse for the
 * running game under FCourseLock. At the end it stops the recorder and hands the game to a managed
 * thread that retrieves end-of-game stats, with retries, and stores the match. The gathering hook
 * is kept in a mutex-guarded global that the startup step sets and clears, and that step also
 * creates the four services. The current game is shared through shared_ptr, so an ended game lives
 * on while its finishing thread holds it.
 */
#include "Qorva/Services/GameRunningService.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Classes/GameViews.h"
#include "Qorva/Classes/Match.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/EOGAPI.h"
#include "Qorva/LoLAPI/LCUAPI.h"
#include "Qorva/LoLAPI/LCUInfo.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/Replays/PlaybackWatch.h"
#include "Qorva/Replays/ReplayRecorder.h"
#include "Qorva/Utils/GameGathering.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLLauncher.h"
#include "Qorva/Utils/LoLSettings.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "Qorva/Utils/StartupSteps.h"

#include <charconv>
#include <filesystem>
#include <vector>

namespace Qorva {

namespace fs = std::filesystem;

namespace {

// GameServiceHooks returns a copy made under this lock, so callers run the hooks without holding
// it.
std::mutex GHooksLock; // guards GHooks
TGameServiceHooks GHooks;

// A whole decimal 64-bit number, nothing else.
bool ParseInt64(std::string_view Text, int64_t& Value)
{
    if (Text.empty())
        return false;
    // The whole text must be consumed: "12a" stops at 'a' and is rejected; an out-of-range value
    // sets an error and is rejected too.
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size();
}

std::vector<std::string> SplitAt(std::string_view Text, std::string_view Separator)
{
    // Always yields one item more than there are separators. Example: "a||b" at "|" gives a, "",
    // b, and an empty text gives one empty item.
    std::vector<std::string> Items;
    size_t Start = 0;
    for (size_t At; (At = Text.find(Separator, Start)) != std::string_view::npos;
         Start = At + Separator.size())
        Items.emplace_back(Text.substr(Start, At - Start));
    Items.emplace_back(Text.substr(Start));
    return Items;
}

// Split at single spaces, empty pieces dropped.
std::vector<std::string> Words(std::string_view Text)
{
    std::vector<std::string> Result;
    // Example: "a  b" splits into a, "", b, and the empty piece is dropped.
    for (auto& Word : SplitAt(Text, " "))
        if (!Word.empty())
            Result.push_back(std::move(Word));
    return Result;
}

std::string WithoutQuotes(std::string_view Text)
{
    std::string Result;
    for (const char C : Text)
        if (C != '"')
            Result += C;
    return Result;
}

} // namespace

void SetGameServiceHooks(TGameServiceHooks Hooks)
{
    const std::lock_guard Guard(GHooksLock);
    GHooks = std::move(Hooks);
}

TGameServiceHooks GameServiceHooks()
{
    const std::lock_guard Guard(GHooksLock);
    return GHooks;
}

// ---- The command line ----

TGameCommandLine ParseGameCommandLine(std::string_view CommandLine)
{
    TGameCommandLine Result;
    // Splits between quoted arguments, so Items[4] is the fifth argument on the command line.
    const std::vector<std::string> Items = SplitAt(CommandLine, "\" \"");
    if (Items.size() > 4 && (Items[4].starts_with("replay") || Items[4].starts_with("spectator"))) {
        // After quotes are removed, words 2, 3 and 4 are the key, the game id and the platform.
        // Example: spectator host:port KEY 123 PLAT gives key KEY, id 123, platform PLAT.
        const std::vector<std::string> Parts = Words(WithoutQuotes(Items[4]));
        int64_t Id = 0;
        if (Parts.size() >= 5 && ParseInt64(Parts[3], Id)) {
            Result.Spectator = true;
            Result.SpectatorKey = Parts[2];
            Result.GameId = Id;
            Result.Platform = Parts[4];
            // A loopback address in the command line marks a locally served game, which
            // ApplyGameCommandLine treats as a replay.
            Result.Local = CommandLine.find("127.0.0.1:") != std::string_view::npos;
            return Result;
        }
    }
    // Also reached when the spectator parse failed; the fourth word becomes the player id, and an
    // unparsable word leaves it 0.
    if (Items.size() > 4) {
        const std::vector<std::string> Parts = Words(WithoutQuotes(Items[4]));
        int64_t Id = 0;
        if (Parts.size() > 3 && ParseInt64(Parts[3], Id))
            Result.PlayerId = Id;
    }
    return Result;
}

void ApplyGameCommandLine(TGame& Game, const TGameCommandLine& Parsed)
{
    if (Parsed.Spectator) {
        Game.Observer = true;
        Game.Id = Parsed.GameId;
        if (Parsed.Local)
            Game.Replay = true;
        Halix::Log("GameId found (CMD): " + std::to_string(Parsed.GameId));
        // Read before taking DataLock, so the lock only covers the writes to the game.
        const TAccount Spectated = SpectatedAccount();
        const std::lock_guard Guard(Game.DataLock);
        Game.SpectatorKey = Parsed.SpectatorKey;
        Game.Server = Parsed.Platform;
        // A valid spectated account overrides the platform taken from the command line.
        if (Spectated.IsValid()) {
            Game.Account = Spectated;
            Game.Server = Spectated.Server;
        }
        return;
    }
    // A played game belongs to the default account, with the id from the command line when one was
    // parsed.
    TAccount User = DefaultAccount();
    if (Parsed.PlayerId != 0)
        User.SetId(Parsed.PlayerId);
    const std::lock_guard Guard(Game.DataLock);
    Game.Account = User;
    Game.Server = User.Server;
}

// ---- The service ----

TGameRunningService::TGameRunningService(std::string ProcessName, TFinalizeTimings Timings)
    : TLoLProcessRunningService("Game", ProcessName), FGameProcessName(std::move(ProcessName)),
      FTimings(Timings)
{
    // A worker every 5 s, once the account is known and the update check has run.
    SetThreaded(true);
    SetInterval(5000);
    SetRequiredConditions(ConditionAccountKnown | ConditionUpdateChecked);
}

TGameRunningService::~TGameRunningService() = default;

std::string TGameRunningService::WatchedProcessName() const
{
    // An empty process name means the name comes from the installation's paths.
    return !FGameProcessName.empty() ? FGameProcessName : GamePaths().GameExeName;
}

void TGameRunningService::ValidateRootFolder()
{
    // Decided per game: a replay client before must not keep the next real game from counting.
    FValidateRoot = !Halix::ContainsText(ProcessInfo().FullPath, "replay client");
    // The account is refreshed for each game before the base check, which may ask for an elevated
    // restart.
    UpdateUserAccount();
    TLoLProcessRunningService::ValidateRootFolder();
}

void TGameRunningService::PerformTask()
{
    const Halix::TProcessInfo Info = FindWatchedProcess();
    const std::shared_ptr<TGame> Game = CurrentGame();
    // A start is only taken when no helper is starting the game; an end is postponed while the
    // gathering thread still runs, and is handled at a later run.
    if (Info.Exists && !Game->Ongoing && !StartingWithHelper())
        GameStarted(Info);
    else if (!Info.Exists && Game->Ongoing && !Game->Gathering)
        GameEnded(Game);
    else if (Info.Exists && Game->Ongoing) {
        // GameStarted and GameEnded replace FCourse, so it is only used under this lock.
        const std::lock_guard Guard(FCourseLock);
        if (FCourse) {
            FCourse->CheckGameLoop();
            // The recorder takes screenshots from the start of play on.
            if (!Game->ScreenshotReady && FCourse->CheckPlayStarted())
                Game->ScreenshotReady = true;
        }
    }
    // Set on every run, whatever branch was taken above.
    TServiceManager::SetCondition(ConditionGameRunning, Info.Exists);
    TServiceManager::SetCondition(ConditionGameNotRunning, !Info.Exists);
    TServiceManager::SetCondition(ConditionGameChecked, true);
}

void TGameRunningService::GameStarted(const Halix::TProcessInfo& Info)
{
    // The game may have written its log up to one interval before we noticed it.
    const auto Started = fs::file_time_type::clock::now() - std::chrono::milliseconds(Interval());
    // A fresh TGame for each start; nothing carries over from the game before.
    auto Game = std::make_shared<TGame>();
    // The game before lives on while its end-of-game thread holds it.
    SetCurrentGame(Game);
    // The statistics view is only touched on the main thread.
    Halix::SynchronizeFromWorker([] {
        if (IStatisticsView* View = StatisticsView())
            View->InitializeDisplay();
    });
    // Uses the process snapshot that FindWatchedProcess stored earlier in this run.
    ValidateRootFolder();
    Game->Ongoing = true;
    {
        const std::lock_guard Guard(Game->DataLock);
        Game->ProcessInfo = Info;
    }
    // The same path test that ValidateRootFolder uses to skip root derivation.
    if (Halix::ContainsText(Info.FullPath, "replay client")) {
        Game->ReplayClient = true;
        Game->Replay = true;
    }
    Halix::Log("Game started");

    // An empty command line parses to a played game with player id 0, so the game gets the default
    // account.
    const std::string CommandLine = Halix::ReadCommandLineOfProcess(Info.ProcessId);
    if (CommandLine.empty())
        Halix::Log("Couldn't read cmd line: process " + std::to_string(Info.ProcessId) + " gave none");
    else
        Halix::Log("Command line: " + CommandLine);
    ApplyGameCommandLine(*Game, ParseGameCommandLine(CommandLine));

    {
        const std::lock_guard Guard(FCourseLock);
        // Built after the command line is applied, so the course gets the game's id and replay
        // flags.
        FCourse = std::make_unique<TGameCourse>(Game->Id, Game->Replay, Game->ReplayClient, Started);
    }

    // Gathering is set before the thread starts so PerformTask does not end the game meanwhile;
    // the thread clears it even when Gather throws a std::exception.
    if (auto Gather = GameServiceHooks().GatherData) {
        Game->Gathering = true;
        Halix::TManagedThread::Spawn(
            [Gather = std::move(Gather), Game] {
                try {
                    Gather(Game);
                } catch (const std::exception& Error) {
                    Halix::Log(std::string("Gathering the game's data failed: ") + Error.what());
                }
                Game->Gathering = false;
            },
            nullptr);
    }
}

void TGameRunningService::GameEnded(const std::shared_ptr<TGame>& Game)
{
    // DeferCleanup stays set until FinalizeRecording finds the game still current.
    Game->Ongoing = false;
    Game->DeferCleanup = true;
    ResetSpectatedAccount();
    Halix::Log("Game finished");
    {
        const std::lock_guard Guard(FCourseLock);
        // A replay's server stops here. A replay that ended before its game loop is logged by
        // the course and reported to the user by the playback watch of the program that started
        // it: one message is enough.
        if (FCourse)
            FCourse->End();
        // Reset after End so the next game starts with no course.
        FCourse.reset();
    }
    TReplayRecorder::Terminate(Game->Id, 180);
    // FTimings is copied into the thread, and the shared_ptr keeps the game alive until finalizing
    // returns.
    Halix::TManagedThread::Spawn([Game, Timings = FTimings] { FinalizeRecording(Game, Timings); }, nullptr);
    Halix::SynchronizeFromWorker([] {
        if (IStatisticsView* View = StatisticsView())
            View->GameEnded();
    });
    // Both conditions drop as soon as the game ends, which also stops the crash-uploader watch.
    TServiceManager::SetCondition(ConditionReplayPlaying, false);
    TServiceManager::SetCondition(ConditionGameLogAvailable, false);
}

// ---- The end of a game ----

namespace {

// Before each attempt for a played game whose id the spectator service did not confirm: the
// user's most recent game in the League client is the one just played.
void CorrectGameId(const TGame& Game, TMatch& Match)
{
    // Only for a possibly invalid id, and only while the client folder is found and the user is
    // logged in.
    if (!Game.IdPossiblyInvalid || !TServiceManager::IsActive(ConditionClientFolderFound) ||
        !LCUInfo().LoggedIn)
        return;
    int64_t Recent = 0;
    // Nothing changes when the lookup fails, returns a non-positive id or returns the id already
    // held.
    if (!TLCUAPI::RetrieveRecentGameId(Recent) || Recent <= 0 || Recent == Match.GameId)
        return;
    if (Match.GameId != 0) {
        // Example: a game id of 1005 against a recent id of 1000 stores a difference of 5.
        const int64_t Difference = Match.GameId - Recent;
        if (HasSettings())
            StoreLocalGameIdDif(Difference);
        else
            Halix::Log("GameId diff: " + std::to_string(Difference));
    }
    Match.GameId = Recent;
    Halix::Log("Actual GameId retrieved: " + std::to_string(Recent));
}

bool StatisticsWanted(const TGame& Game)
{
    // Replays never get stats; observed games also need RecordSpectator.
    if (Game.Replay || !HasSettings() || !Halix::ReadSetting(Settings(), SettingKey::StatsEnabled))
        return false;
    return !Game.Observer || Halix::ReadSetting(Settings(), SettingKey::RecordSpectator);
}

TMatchData PrepareMatchData(const TGame& Game)
{
    TMatchData Data;
    Data.Spectator = Game.Observer;
    Data.Date = Halix::NowUtc();
    const std::lock_guard Guard(Game.DataLock);
    std::error_code Error;
    Data.ReplayName =
        !Game.FileName.empty() && fs::is_regular_file(Game.FileName, Error) ? Game.FileName : NoReplayName;
    if (Game.Observer) {
        // Observed games carry only the server and no summoner, since the user is not in the game.
        Data.Account = TAccount("", Game.Server, 0);
        return Data;
    }
    Data.Account = Game.Account;
    for (size_t I = 0; I < Game.Summoners.size(); ++I) {
        const auto& Summoner = Game.Summoners[I];
        // Null slots and other summoners are skipped. Example: the user in the third slot of team
        // 2 gives UserId 3 and TeamId 200.
        if (!Summoner || TAccount::InternalName(Summoner->Account.Name()) != Game.Account.InternalName())
            continue;
        Data.Account = Summoner->Account;
        Data.ChampId = Summoner->Champion.Key;
        Data.TeamId = Summoner->TeamId * 100;
        Data.UserId = static_cast<int32_t>(I) + 1;
        break;
    }
    return Data;
}

// Steps 1-5: false when the thread was asked to stop or nothing was to be done.
void RetrieveEndOfGameData(TGame& Game, const TFinalizeTimings& Timings)
{
    if (!StatisticsWanted(Game))
        return;
    if (Game.IdPossiblyInvalid)
        Halix::Log("GameId possibly invalid.");
    const TMatchData Data = PrepareMatchData(Game);
    TMatch Match;
    TQueue Queue;
    {
        const std::lock_guard Guard(Game.DataLock);
        Match.Server = Game.Server;
        Queue = Game.Queue;
    }
    Match.GameId = Game.Id;
    Halix::Log("Retrieving end of game data (" + std::to_string(Match.GameId) + ", " + Queue.ExternalName +
               ", " + RiotNameOf(Match.Server) + ").");
    // A false return means the thread was asked to stop, and the function returns without
    // signaling the recorder.
    if (!Halix::InterruptibleSleep(static_cast<int32_t>(Timings.FirstWait.count())))
        return;

    bool Success = false;
    if (TLoLAPI::Supports(Match.Server, TRequestType::Match)) {
        constexpr int32_t Attempts = 5;
        // Example: attempts 1 to 4 fail with RetryWait between them, and the fifth failure falls
        // back to the end-of-game API; unsupported servers use that API once.
        for (int32_t Attempt = 1; Attempt <= Attempts && !Success; ++Attempt) {
            // Only a played game is the user's most recent one; an observed game is someone else's.
            if (!Game.Observer)
                CorrectGameId(Game, Match);
            if (TLoLAPI::RetrieveMatch(Match, Data))
                Success = true;
            else if (Attempt == Attempts)
                Success = TEOGAPI::RetrieveMatch(Match, Data);
            else if (!Halix::InterruptibleSleep(static_cast<int32_t>(Timings.RetryWait.count())))
                return;
        }
    } else
        Success = TEOGAPI::RetrieveMatch(Match, Data);

    // The recorder is told there are no stats, so it does not wait for them.
    if (!Success) {
        Halix::Log("Failed to retrieve match data.");
        TReplayRecorder::SignalNoStats(Game.Id);
        return;
    }
    // An empty version means the API did not supply these, so they come from the installation and
    // the game.
    if (Match.Version.empty()) {
        Match.Version = GetInstalledClientVersion();
        Match.Queue = Queue;
        Match.MapId = Game.Map;
    }
    if (TDatabase* Database = MatchDatabase())
        Database->AddMatch(Match);
    // The recorder knows the game by the id it was started with.
    TReplayRecorder::RetrieveGameStats(Game.Id, Data.Title);
}

} // namespace

void FinalizeRecording(const std::shared_ptr<TGame>& Game, const TFinalizeTimings& Timings)
{
    // Runs on the spawned thread, where the sleeps and requests can block.
    RetrieveEndOfGameData(*Game, Timings);
    // A game that is no longer current is freed by the last holder letting go of it.
    if (CurrentGame() == Game)
        Game->DeferCleanup = false;
}

// ---- Start-up ----

namespace {

// What a recording asks of the current game: whether it runs, whether its play has started, its
// window, and where its replay file goes.
TRecorderHooks CurrentGameRecorderHooks()
{
    TRecorderHooks Hooks;
    // Each hook reads CurrentGame when called, so it always follows the latest game.
    Hooks.GameOngoing = [] { return CurrentGame()->Ongoing.load(); };
    Hooks.ScreenshotReady = [] { return CurrentGame()->ScreenshotReady.load(); };
    Hooks.GameWindow = [] {
        const auto Game = CurrentGame();
        const std::lock_guard Lock(Game->DataLock);
        return Game->ProcessInfo;
    };
    Hooks.ReplayFileChosen = [](int64_t GameId, const std::string& FileName) {
        const auto Game = CurrentGame();
        // A file name chosen for a game that is no longer current is dropped by the id comparison.
        if (Game->Id != GameId)
            return;
        const std::lock_guard Lock(Game->DataLock);
        Game->FileName = FileName;
    };
    // The game list learns of stubs and finished games from the match database itself.
    return Hooks;
}

} // namespace

TStartupStep GameServicesStep()
{
    return {"game services",
            [] {
                // The hooks are set before the services are created, so the first runs already see
                // them.
                SetRecorderHooks(CurrentGameRecorderHooks());
                SetGameServiceHooks({GatherData});
                new TLCUClientRunningService();
                new TLoLSettingsService();
                new TGameRunningService();
                new TBugsplatRunningService();
                return std::string();
            },
            [] {
                // Teardown clears the hooks in the reverse order of setup.
                SetGameServiceHooks({});
                SetRecorderHooks({});
            }};
}

} // namespace Qorva
