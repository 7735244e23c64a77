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

std::atomic<IPlaybackView*> GView{nullptr};

void ShowOnMainThread(std::string Text, bool Error)
{
    auto Show = [Text = std::move(Text), Error] {
        if (IPlaybackView* View = GView.load())
            Error ? View->ShowErrorMessage(Text) : View->ShowInfoMessage(Text);
    };
    if (Halix::IsMainThread())
        Show();
    else
        Halix::Queue(Show); // never block a worker on a message box
}

} // namespace

void SetPlaybackView(IPlaybackView* View) { GView.store(View); }

void ShowErrorMessage()
{
    ShowOnMainThread(Halix::Translate("Replays.ReplayError", "Failed to load replay file."), true);
}

} // namespace Qorva

namespace Qorva {

// ---- Playback ----

namespace {

std::mutex GHooksLock;
TReplayDatabaseHooks GDatabaseHooks;
TReplayPatcherStart GPatcherStart;
std::vector<uint16_t> GPorts; // empty: the default ports, read when a server starts (a setting)

TReplayDatabaseHooks DatabaseHooks()
{
    std::lock_guard Lock(GHooksLock);
    return GDatabaseHooks;
}

std::string TrimmedFileText(const std::string& FileName)
{
    return Halix::Trim(Halix::ReadTextFile(FileName).value_or(""));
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

int32_t StartReplay(const std::string& FileName, bool UseReplayClient)
{
    TReplayLease Replay(FileName, TReplayAccess::Read);
    if (!Replay) {
        ShowErrorMessage();
        return 0;
    }
    // The overlays learn the players from this when the game starts.
    TGame::PrepareGameInfo(Replay->GetGameInfo());

    const std::string Executable = UseReplayClient ? ReplayClientDirectory() + "League of Legends.exe"
                                                   : GamePaths().GameExecutable;
    // A replay that holds the game from its first chunk of play is loaded whole at once; one
    // that starts late is joined like a live game.
    const std::string Verb = Replay->CompleteFromStart() ? ReplayVerb : SpectatorVerb;
    const int64_t GameId = Replay->GameId;

    bool Created = false;
    if (!HasReplayServer(GameId)) {
        std::vector<uint16_t> Ports;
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
    if (Port == 0) {
        if (Created)
            StopReplayServer(GameId);
        Halix::Log("No free port for the spectator server; replay not started (" + FileName + ")");
        ShowOnMainThread(Halix::Translate("Replays.NoFreePort",
                                          "The replay cannot be played: the ports 8082 to 8086 are all in use."),
                         true);
        return 0;
    }

    if (UseReplayClient)
        TServiceManager::SetCondition(ConditionReplayPlaying, true);
    const int32_t Process = StartReplayGame(Executable, Verb, Replay->SpectatorKey, Replay->Server, GameId, Port);
    if (Process == 0) {
        // Nothing will ever end this playback: do not leave a server behind for it.
        Halix::Log("Failed to start the game client for the replay (" + Executable + ")");
        if (Created)
            StopReplayServer(GameId);
        if (UseReplayClient)
            TServiceManager::SetCondition(ConditionReplayPlaying, false);
    }
    return Process;
}

int32_t PlayReplay(const std::string& ReplayName, const TServer& Server, int64_t GameId)
{
    TReplayLease Replay(ReplayName, TReplayAccess::MetaData);
    if (!Replay) {
        ShowErrorMessage();
        return 0;
    }
    std::string Version = Replay->ClientVersion;
    if (Version.empty()) {
        if (auto Hooks = DatabaseHooks(); Hooks.ClientVersionOf)
            Version = Hooks.ClientVersionOf(GameId, Server);
    }
    // A replay of unknown version cannot be matched to a replay client: the installed game is
    // the only client that may play it.
    if (Version.empty() || CompareClientVersions(GetInstalledClientVersion(), Version) <= 0)
        return StartReplay(ReplayName, false);

    // The installed game is newer than the replay: the replay client must be at its version.
    const std::string ClientFolder = ReplayClientDirectory();
    const std::string Patched = TrimmedFileText(ClientFolder + "patch.txt");
    const std::string VersionFile = ClientFolder + "version.txt";
    bool NeedsPatch = CompareClientVersions(Patched, Version) != 0;
    if (!NeedsPatch && std::filesystem::exists(VersionFile))
        NeedsPatch = Halix::ReadTextFile(VersionFile).value_or("").find(',') != std::string::npos;
    if (!NeedsPatch)
        return StartReplay(ReplayName, true);

    TReplayPatcherStart Patcher;
    {
        std::lock_guard Lock(GHooksLock);
        Patcher = GPatcherStart;
    }
    if (Patcher) {
        // The patcher starts the replay itself (StartReplay with the replay client) once done.
        Patcher(Version, ReplayName);
        return 0;
    }
    Halix::Log("Replay needs the replay client at version " + Version + ", which cannot be installed (no patcher)");
    ShowOnMainThread(Halix::ReplaceAll(Halix::Translate("Replays.PatcherUnavailable",
                                                        "This replay was recorded with game version [version]. "
                                                        "It needs the replay client of that version, which this "
                                                        "build cannot install."),
                                       "[version]", Version),
                     false);
    return 0;
}

int32_t OpenReplayFile(const std::string& FileName)
{
    TServer Server;
    int64_t GameId = 0;
    {
        TReplayLease Replay(FileName, TReplayAccess::MetaData);
        if (!Replay || !Replay->FormatSupported)
            return 0;
        if (auto Hooks = DatabaseHooks(); Hooks.RegisterReplay)
            Hooks.RegisterReplay(*Replay.Get(), FileName);
        Server = Replay->Server;
        GameId = Replay->GameId;
    }
    return PlayReplay(FileName, Server, GameId);
}

} // namespace Qorva
