#pragma once
// Gathering the current game's data when it starts: its players (from the game info of a web
// API or of a prepared spectate or replay, else from the game's log), its game id from the
// sources in their order of reliability, its queue and map, the players' roles, the recording,
// and every player's statistics for the overlay.
//
// The game id comes, in this order of precedence, from the game's command line ("CMD", the game
// running service), the game info ("ING"), the League client's credentials event ("LCDS") and
// the client's id corrected by the learned difference between local and publisher ids ("DIFF").
//
// Threads: GatherData runs on a managed thread started at game start and starts one thread per
// player; the overlay is reached only through synchronized calls. The functions marked "main
// thread" run there (the overlay's own actions).
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Classes/GameViews.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Qorva {

// The clocks of gathering. Tests shorten the waits; the logic stays the same.
struct TGatherTimings {
    std::chrono::milliseconds LogWait{600000};                  // players from the game's log
    int32_t LogInterval = 1000;                                 // between two reads of the log
    std::chrono::milliseconds PreparedMaxAge{120000};           // prepared game info still used
    std::chrono::milliseconds ClientEventMaxAge{600000};        // client credentials still used
    std::function<std::chrono::steady_clock::time_point()> Now; // empty: the steady clock
};
void SetGatherTimings(TGatherTimings Timings);
TGatherTimings GatherTimings();

// The whole gathering for Game (Algorithms of the current game); sets and clears Gathering.
void GatherData(std::shared_ptr<TGame> Game);

// The steps of GatherData, each on the gathering thread.
// Players from the game info, else from the game's log; false when none was found.
bool RetrievePlayers(const std::shared_ptr<TGame>& Game);
// Only while GameInfo has no "gameId": the account's current game through the web API facade.
void LookUpGameInfo(TGame& Game);
// When Id is 0 or equals the game info's "gameId": id, map, queue, key and the players' details.
void ApplyGameInfo(TGame& Game);
// The id (or the learned difference) from the client's credentials event, when recent enough.
void GameIdFromClientEvent(TGame& Game);
// Id − LocalGameIdDif, when the spectator service knows it.
void GameIdByDifference(TGame& Game);
// The map from the name of the newest "loadtimings_Map*.txt" in DataFolder; 0 when none.
int32_t MapFromLoadTimings(const std::string& DataFolder);
// What the recorder stores as the game's players.
Halix::TJson RecordingPlayerList(const std::vector<std::shared_ptr<TSummoner>>& Summoners);
// Starts (or continues) the recording of Game when everything it needs is known and wanted.
void StartRecording(TGame& Game);

// The first of PerkIds that is a keystone; 0 when none is.
int32_t KeystoneOf(const Halix::TJson& PerkIds);

// One team's averages over its players that are not bots. A player whose values cannot be
// added is logged ("<error> calculating averages (<team>, <season>,<role>)") and left out.
TTeamAverages TeamAverages(const std::vector<std::shared_ptr<TSummoner>>& Summoners, int32_t Team,
                           int32_t Season);
// Main thread: both teams' averages on the overlay; nothing when there are no players.
void ShowAverages(TGame& Game);
// Main thread: the overlay reset for a new game.
void InitializeDisplay();
// Main thread: the overlay shows NewSeason (4..8); what is missing of it is read on a managed
// thread, one thread per player.
void SwitchSeason(const std::shared_ptr<TGame>& Game, int32_t NewSeason);

} // namespace Qorva
