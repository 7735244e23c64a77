#pragma once
// Turning the game data older files carry into the metadata "players" array of a replay.
#include "Halix/Utils/Json.h"

namespace Qorva {

// One {"summoner", "champion" or "championId", "team"} object per player of GameData, which is
// either a spectator game-info document (it has "gameLength") or the older client's game
// document ("success" or "data._success"). Anything else gives an empty array.
Halix::TJson ConvertGamePlayers(const Halix::TJson& GameData);

} // namespace Qorva
