/*
 * Starts replay playback and reports every failure to the user. OpenReplayFile reads a replay's
 * metadata and registers it. PlayReplay makes sure the game is installed, then picks the installed
 * game or the replay client, or hands the replay to the installed patcher hook. StartReplay runs a
 * local spectator server for the game id and launches the chosen executable against it. Messages
 * go to an IPlaybackView held in an atomic and are shown on the main thread. The database hooks,
 * the patcher hook and the server ports share one mutex and are copied out before use.
 */
#include "Qorva/Replays/Playback.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLLauncher.h"
#include "Qorva/Utils/LoLSettings.h"
#include "Qorva/Utils/LoLTables.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace Qorva {

// ---- Messages ----

namespace {

// Not owned. It is atomic because workers read it while the main thread installs or removes it.
std::atomic<IPlaybackView*> GView{nullptr};

void ShowOnMainThread(std::string Text, bool Error)
{
    // The view is read when the message is shown, not when it is queued, so a view removed in
    // between means the message is dropped.
    auto Show = [Text = std::move(Text), Error] {
        if (IPlaybackView* View = GView.load())
            Error ? View->ShowErrorMessage(Text) : View->ShowInfoMessage(Text);
    };
    if (Halix::IsMainThread())
        Show();
    else
        Halix::Queue(Show); // never block a worker on a message box
}

// Placeholders are replaced in the given order, so a value that itself holds a later placeholder
// is replaced as well.
std::string ReplaceEach(std::string Text, std::initializer_list<std::pair<const char*, std::string>> Values)
{
    for (const auto& [Placeholder, Value] : Values)
        Text = Halix::ReplaceAll(Text, Placeholder, Value);
    return Text;
}

// An empty Detail gives only the first sentence, without the hint.
std::string LoadFailureText(const std::string& Detail)
{
    std::string Text = Halix::Translate("Replays.ReplayError", "Failed to load replay file.");
    if (!Detail.empty())
        Text += "\n\n" + Detail + "\n\n" +
                Halix::Translate("Replays.ReplayErrorHint",
                                 "The file is damaged or is not a replay file. Record the "
                                 "game again or get another copy of the file.");
    return Text;
}

} // namespace

void SetPlaybackView(IPlaybackView* View)
{
    GView.store(View);
}

void ShowErrorMessage(const std::string& Detail)
{
    ShowOnMainThread(LoadFailureText(Detail), true);
}

void ShowPlaybackError(const std::string& Text)
{
    ShowOnMainThread(Text, true);
}

} // namespace Qorva

namespace Qorva {

// ---- Playback ----

namespace {

// Guards GDatabaseHooks, GPatcherStart and GPorts. Readers copy them under the lock and call the
// copies after releasing it.
std::mutex GHooksLock;
TReplayDatabaseHooks GDatabaseHooks;
TReplayPatcherStart GPatcherStart;
std::vector<uint16_t> GPorts; // empty: the default ports, read when a server starts (a setting)

// Returns a copy, so the hooks can run without holding GHooksLock.
TReplayDatabaseHooks DatabaseHooks()
{
    std::lock_guard Lock(GHooksLock);
    return GDatabaseHooks;
}

// A missing or unreadable file reads as an empty string.
std::string TrimmedFileText(const std::string& FileName)
{
    return Halix::Trim(Halix::ReadTextFile(FileName).value_or(""));
}

// Records the failure in Result, logs it and tells the user.
TPlaybackResult& Fail(TPlaybackResult& Result, TPlaybackFailure Failure, std::string Text, bool Error = true)
{
    // Process 0 marks that nothing runs. Passing Error as false shows the text as information
    // instead of an error. Returning Result lets callers write "return Fail(...)".
    Result.Process = 0;
    Result.Failure = Failure;
    Result.Message = std::move(Text);
    Halix::Log("Replay not started (" + Result.Message + ")");
    ShowOnMainThread(Result.Message, Error);
    return Result;
}

// Why FileName could not be loaded, as the reader said (the failed object is still there to ask).
std::string LoadErrorOf(const std::string& FileName, TReplayAccess Access)
{
    TReplayLease Failed(FileName, Access, true);
    const std::string Error = Failed ? Failed->LoadError() : std::string();
    return FileName + (Error.empty() ? std::string() : ": " + Error);
}

TPlaybackResult& FailLoad(TPlaybackResult& Result, const std::string& FileName, TReplayAccess Access)
{
    return Fail(Result, TPlaybackFailure::Unreadable, LoadFailureText(LoadErrorOf(FileName, Access)));
}

std::string NoGameText()
{
    return Halix::Translate(
        "Replays.NoGame",
        "No installation of the game was found, so the replay cannot be played. Set the game's "
        "folder (the one that holds \"Game\" or \"RADS\") and play the replay again.");
}

// No game installation: asks the user for the game's folder; true once a valid one is set.
bool OfferGameFolder(TPlaybackResult& Result)
{
    std::optional<std::string> Folder;
    // Synchronize waits for the main thread, so Folder is settled before the check below. With no
    // view installed, Folder stays empty and the playback fails with NoGame.
    Halix::Synchronize([&Folder] {
        if (IPlaybackView* View = GView.load())
            Folder = View->ChooseGameFolder();
    });
    if (!Folder) {
        Fail(Result, TPlaybackFailure::NoGame, NoGameText());
        return false;
    }
    // A folder that the root check refuses is reported with its reason and is not stored.
    if (const std::string Problem = RootDirectoryProblem(*Folder); !Problem.empty()) {
        Fail(Result, TPlaybackFailure::NoGame,
             ReplaceEach(
                 Halix::Translate("Replays.GameFolderRefused",
                                  "This folder cannot be used as the game's folder: [reason]. Choose the "
                                  "folder that holds \"Game\" or \"RADS\" and play the replay again."),
                 {{"[reason]", Problem}}));
        return false;
    }
    Halix::Log("Game folder chosen: " + *Folder);
    // The root is stored before the check below, so GamePaths already reflects the chosen folder.
    SetRootDirectory(*Folder);
    if (!Halix::FileExists(GamePaths().GameExecutable)) { // e.g. it needs rights the program is asking for
        Fail(Result, TPlaybackFailure::NoGame, NoGameText());
        return false;
    }
    return true;
}

TPlaybackResult& FailStart(TPlaybackResult& Result, const TGameStart& Start, const std::string& Executable)
{
    // NotStarted and None fall through to the generic message built from Start.Detail.
    switch (Start.Error) {
    case TGameStartError::NoGame:
        return Fail(Result, TPlaybackFailure::NoGame, NoGameText());
    case TGameStartError::NoLauncher:
        return Fail(
            Result, TPlaybackFailure::NoLauncher,
            ReplaceEach(Halix::Translate("Replays.NoWine",
                                         "The game cannot be started: Wine (\"[launcher]\") was not found. "
                                         "Install Wine, or set [General] WineLauncher in [settings] to the "
                                         "program that starts Windows programs."),
                        {{"[launcher]", Start.Detail}, {"[settings]", DataDirectory() + "settings.ini"}}));
    // The message names either the replay client or the game, depending on Result.ReplayClient.
    // The missing file falls back to Executable when the launcher gave no detail.
    case TGameStartError::NoExecutable:
        return Fail(
            Result, TPlaybackFailure::NoExecutable,
            ReplaceEach(Result.ReplayClient
                            ? Halix::Translate("Replays.ReplayClientIncomplete",
                                               "The replay client cannot be started: [file] is missing. "
                                               "Repair the replay client, or delete its folder so that it "
                                               "is made again.")
                            : Halix::Translate("Replays.GameIncomplete",
                                               "The game cannot be started: [file] is missing. Repair the "
                                               "game's installation or set its folder again."),
                        {{"[file]", Start.Detail.empty() ? Executable : Start.Detail}}));
    case TGameStartError::NotStarted:
    case TGameStartError::None:
        break;
    }
    return Fail(
        Result, TPlaybackFailure::NotStarted,
        ReplaceEach(Halix::Translate("Replays.GameNotStarted",
                                     "The game could not be started ([reason]). Check that Wine can start "
                                     "Windows programs on this system and play the replay again."),
                    {{"[reason]", Start.Detail}}));
}

} // namespace

void SetReplayDatabaseHooks(TReplayDatabaseHooks Hooks)
{
    std::lock_guard Lock(GHooksLock);
    GDatabaseHooks = std::move(Hooks);
}

void SetReplayPatcherStart(TReplayPatcherStart Start)
{
    std::lock_guard Lock(GHooksLock);
    GPatcherStart = std::move(Start);
}

void SetReplayServerPorts(std::vector<uint16_t> Ports)
{
    std::lock_guard Lock(GHooksLock);
    GPorts = std::move(Ports);
}

std::string PortListText(const std::vector<uint16_t>& Ports)
{
    // {8080, 0} gives "8080, any free port"; an empty list gives an empty string.
    std::string Text;
    for (const uint16_t Port : Ports) {
        if (!Text.empty())
            Text += ", ";
        Text += Port == 0 ? Halix::Translate("Replays.AnyPort", "any free port") : std::to_string(Port);
    }
    return Text;
}

TReplayClientChoice ChooseReplayClient(const std::string& Version)
{
    // A replay of unknown version cannot be matched to a replay client: the installed game is
    // the only client that may play it.
    if (Version.empty() || CompareClientVersions(GetInstalledClientVersion(), Version) <= 0)
        return TReplayClientChoice::InstalledGame;
    // The installed game is newer than the replay: the replay client must be at its version.
    const std::string ClientFolder = ReplayClientDirectory();
    const std::string Patched = TrimmedFileText(ClientFolder + "patch.txt");
    const std::string VersionFile = ClientFolder + "version.txt";
    // A missing "patch.txt" reads as empty and so does not match the version. Even a matching one
    // still needs a patch while "version.txt" holds a comma, the "target,source" of an interrupted
    // patch.
    bool NeedsPatch = CompareClientVersions(Patched, Version) != 0;
    if (!NeedsPatch && Halix::FileExists(VersionFile))
        NeedsPatch = Halix::ReadTextFile(VersionFile).value_or("").find(',') != std::string::npos;
    return NeedsPatch ? TReplayClientChoice::PatchReplayClient : TReplayClientChoice::ReplayClient;
}

std::string ReplayClientExecutable(TReplayClientChoice Choice)
{
    // Any choice other than InstalledGame names the replay client's executable.
    return Choice == TReplayClientChoice::InstalledGame ? GamePaths().GameExecutable
                                                        : ReplayClientDirectory() + "League of Legends.exe";
}

TPlaybackResult StartReplay(const std::string& FileName, bool UseReplayClient)
{
    TPlaybackResult Result;
    Result.ReplayClient = UseReplayClient;
    // Opened with Read access, unlike the MetaData leases that PlayReplay and OpenReplayFile use.
    TReplayLease Replay(FileName, TReplayAccess::Read);
    if (!Replay)
        return FailLoad(Result, FileName, TReplayAccess::Read);
    // The overlays learn the players from this when the game starts.
    TGame::PrepareGameInfo(Replay->GetGameInfo());

    const std::string Executable = ReplayClientExecutable(
        UseReplayClient ? TReplayClientChoice::ReplayClient : TReplayClientChoice::InstalledGame);
    // A replay that holds the game from its first chunk of play is loaded whole at once; one
    // that starts late is joined like a live game.
    const std::string Verb = Replay->CompleteFromStart() ? ReplayVerb : SpectatorVerb;
    const int64_t GameId = Replay->GameId;
    Result.GameId = GameId;

    bool Created = false;
    std::vector<uint16_t> Ports;
    // A server already registered for this game id is reused as it is, with its own file and
    // ports. Only a new server takes the configured ports, falling back to the defaults when none
    // are set.
    if (!HasReplayServer(GameId)) {
        {
            std::lock_guard Lock(GHooksLock);
            Ports = GPorts;
        }
        if (Ports.empty())
            Ports = TLocalReplayServer::DefaultPorts();
        RegisterReplayServer(GameId, std::make_unique<TLocalReplayServer>(FileName, Verb, Ports));
        Created = true;
    }
    const uint16_t Port = ReplayServerPort(GameId);
    // Port 0 means the server found no free port. Only a server created here is stopped, so one
    // left from an earlier playback keeps running.
    if (Port == 0) {
        if (Created)
            StopReplayServer(GameId);
        return Fail(
            Result, TPlaybackFailure::NoFreePort,
            ReplaceEach(Halix::Translate("Replays.NoFreePort",
                                         "The replay cannot be played: no port for the spectator server was "
                                         "free (tried [ports]). Close the program that uses them and play "
                                         "the replay again."),
                        {{"[ports]", PortListText(Ports)}}));
    }

    // The condition is set before the game starts and cleared again if the game does not start.
    if (UseReplayClient)
        TServiceManager::SetCondition(ConditionReplayPlaying, true);
    Result.Started = std::filesystem::file_time_type::clock::now();
    const TGameStart Start =
        StartReplayGame(Executable, Verb, Replay->SpectatorKey, Replay->Server, GameId, Port);
    if (Start.Process == 0) {
        // Nothing will ever end this playback: do not leave a server behind for it.
        if (Created)
            StopReplayServer(GameId);
        if (UseReplayClient)
            TServiceManager::SetCondition(ConditionReplayPlaying, false);
        return FailStart(Result, Start, Executable);
    }
    // Only this path returns a Result with a running process.
    Result.Process = Start.Process;
    return Result;
}

TPlaybackResult PlayReplay(const std::string& ReplayName, const TServer& Server, int64_t GameId)
{
    TPlaybackResult Result;
    Result.GameId = GameId;
    TReplayLease Replay(ReplayName, TReplayAccess::MetaData);
    if (!Replay)
        return FailLoad(Result, ReplayName, TReplayAccess::MetaData);
    // Every client needs the installed game (the replay client is made from it).
    if (!Halix::FileExists(GamePaths().GameExecutable) && !OfferGameFolder(Result))
        return Result;

    // The version comes from the replay, or else from the database hook by game id and server. It
    // may still be empty, and ChooseReplayClient then sends the replay to the installed game.
    std::string Version = Replay->ClientVersion;
    if (Version.empty()) {
        if (auto Hooks = DatabaseHooks(); Hooks.ClientVersionOf)
            Version = Hooks.ClientVersionOf(GameId, Server);
    }
    const TReplayClientChoice Choice = ChooseReplayClient(Version);
    if (Choice != TReplayClientChoice::PatchReplayClient)
        return StartReplay(ReplayName, Choice == TReplayClientChoice::ReplayClient);

    TReplayPatcherStart Patcher;
    {
        std::lock_guard Lock(GHooksLock);
        Patcher = GPatcherStart;
    }
    // The Result returned here records neither a process nor a failure, because the patcher runs
    // on its own.
    if (Patcher) {
        // The patcher starts the replay itself (StartReplay with the replay client) once done.
        Patcher(Version, ReplayName);
        return Result;
    }
    // Without a patcher hook, the replay is refused as information, not as an error (Error is
    // false), and marked as needing the replay client.
    Result.ReplayClient = true;
    return Fail(
        Result, TPlaybackFailure::NeedsPatch,
        ReplaceEach(Halix::Translate("Replays.PatcherUnavailable",
                                     "This replay was recorded with game version [version]. It needs the "
                                     "replay client of that version, which this build cannot install."),
                    {{"[version]", Version}}),
        false);
}

TPlaybackResult OpenReplayFile(const std::string& FileName)
{
    TPlaybackResult Result;
    TServer Server;
    int64_t GameId = 0;
    {
        // The lease lives only in this block, so it is released before PlayReplay opens the replay
        // again.
        TReplayLease Replay(FileName, TReplayAccess::MetaData);
        if (!Replay)
            return FailLoad(Result, FileName, TReplayAccess::MetaData);
        Result.GameId = Replay->GameId;
        // Unsupported formats are refused before they are registered or played.
        if (!Replay->FormatSupported)
            return Fail(
                Result, TPlaybackFailure::Unsupported,
                ReplaceEach(Halix::Translate("Replays.FormatUnsupported",
                                             "[file] cannot be played: it holds no spectator stream of the "
                                             "game. Only replays recorded from the spectator stream can be "
                                             "played."),
                            {{"[file]", FileName}}));
        // Only a replay that loaded and has a supported format is registered; the hook is
        // optional.
        if (auto Hooks = DatabaseHooks(); Hooks.RegisterReplay)
            Hooks.RegisterReplay(*Replay.Get(), FileName);
        // Server and game id are copied out because the lease ends with this block.
        Server = Replay->Server;
        GameId = Replay->GameId;
    }
    return PlayReplay(FileName, Server, GameId);
}

} // namespace Qorva
