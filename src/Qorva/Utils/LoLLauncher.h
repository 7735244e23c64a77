#pragma once
// Starting the game client in spectator mode, against a local replay server or a live game.
//
// The game's command line is five parameters, each in double quotes:
//   "8394" "LoLLauncher.exe" "" "<mode>" "-UseRads"
// where <mode> is "<verb> <host:port> <spectator key> <game id> <platform id>". On Linux the
// game is a Windows program: it is started through the launcher in [General] WineLauncher
// (default "wine") with WINEPREFIX set when the executable lies in a prefix; a native program
// (a stand-in) is started directly. The working folder is always the executable's folder.
#include "Halix/Utils/Json.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qorva {

// Parameters 2 ... 6 of the game's command line (without the executable).
std::vector<std::string> GameParameters(const std::string& ModeParameter);
// "<verb> 127.0.0.1:<port> <key> <game id> <platform id of Server>"
std::string ReplayModeParameter(const std::string& Verb, const std::string& SpectatorKey, const std::string& Server,
                                int64_t GameId, int32_t Port);

// Whether a replay starts under the helper program (which adds playback controls): all of
// AllowHelper, .NET, the helper's presence, [Replays] ControlsEnabled and a game newer than
// 4.20.1.0. The .NET runtime the helper needs is never there on Linux.
struct THelperConditions {
    bool AllowHelper = false;
    bool DotNetAvailable = false;
    bool HelperExists = false;
    bool ControlsEnabled = true;
    std::string ExecutableVersion;
};
bool ShouldUseHelper(const THelperConditions& Conditions);

// The game-running service ignores new game processes while this is set.
bool StartingWithHelper();

// Starts Executable with the mode parameter Arguments; nothing happens while the installed game
// is missing. Returns the started process's id (0 when nothing was started).
int32_t StartGame(const std::string& Arguments, const std::string& Executable, bool AllowHelper);
// The helper start: the game, then the helper with the game's process id and version; a
// watchdog clears StartingWithHelper after WatchdogDelay.
int32_t StartGameWithInjection(const std::string& Arguments, const std::string& Executable,
                               std::chrono::milliseconds WatchdogDelay = std::chrono::milliseconds(5000));
// A replay served by the local spectator server on Port.
int32_t StartReplayGame(const std::string& Executable, const std::string& Verb, const std::string& SpectatorKey,
                        const std::string& Server, int64_t GameId, int32_t Port);
// A live game of Server described by an active-game document ("gameId", "observers.encryptionKey").
int32_t SpectateGame(const Halix::TJson& GameInfo, const std::string& Server);
// Game Index of a featured-games document ("gameList"), watched at SpectatorHost ("host:port").
int32_t SpectateFeaturedGame(const Halix::TJson& FeaturedList, int32_t Index, const std::string& SpectatorHost);
// The featured-games view decodes the first player's name into the current account; it
// registers that step here (EncodedName, platform id).
void SetFeaturedAccountHandler(std::function<void(const std::string& EncodedName, const std::string& Platform)> Handler);
// True when the spectator service of Server knows the game.
bool IsValidGameId(const std::string& Server, int64_t GameId);

} // namespace Qorva
