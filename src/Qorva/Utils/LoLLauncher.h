#pragma once
// Starting the game client in spectator mode, against a local replay server or a live game.
//
// The game's command line is five parameters, each in double quotes:
//   "8394" "LoLLauncher.exe" "" "<mode>" "-UseRads"
// where <mode> is "<verb> <host:port> <spectator key> <game id> <platform id>". On Linux the
// game is a Windows program: it is started through the launcher in [General] WineLauncher
// (default "wine") with WINEPREFIX set when the executable lies in a prefix; a native program
// (a stand-in) is started directly. The working folder is always the executable's folder.
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Processes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qorva {

namespace SettingKey {
// The program the game (a Windows program) is started through.
inline const Halix::TSettingKey<std::string> WineLauncher{"General", "WineLauncher", "wine"};
inline const Halix::TSettingKey<bool> ControlsEnabled{"Replays", "ControlsEnabled", true};
} // namespace SettingKey

// Parameters 2 ... 6 of the game's command line (without the executable).
std::vector<std::string> GameParameters(const std::string& ModeParameter);
// "<verb> 127.0.0.1:<port> <key> <game id> <platform id of Server>"
std::string ReplayModeParameter(const std::string& Verb, const std::string& SpectatorKey,
                                const std::string& Server, int64_t GameId, int32_t Port);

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

// The command that starts Executable with the mode parameter Arguments (without the helper):
// the launcher of [General] WineLauncher (or the executable itself when it is a native program),
// its arguments, the executable's folder as the working folder, and WINEPREFIX. The starts
// below run exactly this; `quillane2-cli serve` prints it.
Halix::TStartOptions GameCommand(const std::string& Arguments, const std::string& Executable);
// The same for a replay served by the local spectator server on Port.
Halix::TStartOptions ReplayGameCommand(const std::string& Executable, const std::string& Verb,
                                       const std::string& SpectatorKey, const std::string& Server,
                                       int64_t GameId, int32_t Port);

// Why a start of the game did not happen.
enum class TGameStartError {
    None,
    NoGame,       // the installed game is missing (nothing starts without it)
    NoExecutable, // the executable to start is missing (e.g. an incomplete replay client)
    NoLauncher,   // the launcher (Wine) was not found
    NotStarted,   // the system refused to start it
};
struct TGameStart {
    int32_t Process = 0; // the started process; 0 when none
    TGameStartError Error = TGameStartError::None;
    std::string Detail; // the missing file or program, or the system's reason
};

// Starts Executable with the mode parameter Arguments; nothing happens while the installed game
// is missing.
TGameStart StartGame(const std::string& Arguments, const std::string& Executable, bool AllowHelper);
// The helper start: the game, then the helper with the game's process id and version; a
// watchdog clears StartingWithHelper after WatchdogDelay.
TGameStart StartGameWithInjection(const std::string& Arguments, const std::string& Executable,
                                  std::chrono::milliseconds WatchdogDelay = std::chrono::milliseconds(5000));
// A replay served by the local spectator server on Port.
TGameStart StartReplayGame(const std::string& Executable, const std::string& Verb,
                           const std::string& SpectatorKey, const std::string& Server, int64_t GameId,
                           int32_t Port);
// A live game of Server described by an active-game document ("gameId", "observers.encryptionKey").
TGameStart SpectateGame(const Halix::TJson& GameInfo, const std::string& Server);
// Game Index of a featured-games document ("gameList"), watched at SpectatorHost ("host:port").
TGameStart SpectateFeaturedGame(const Halix::TJson& FeaturedList, int32_t Index,
                                const std::string& SpectatorHost);
// The featured-games view decodes the first player's name into the current account; it
// registers that step here (EncodedName, platform id).
void SetFeaturedAccountHandler(
    std::function<void(const std::string& EncodedName, const std::string& Platform)> Handler);
// True when the spectator service of Server knows the game.
bool IsValidGameId(const std::string& Server, int64_t GameId);

} // namespace Qorva
