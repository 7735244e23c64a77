#pragma once
// What the installed game says about itself: its versions, its locale, the settings files of the
// game and of the League client, its current log file; and the item-set files the League client
// reads. Paths come from Qorva/Utils/LoL.h. Any thread; file errors give the default or nothing.
#include "Halix/Utils/Json.h"

#include <cstdint>
#include <string>

namespace Qorva {

// The file version of the game's executable ("8.5.220.3190"); empty when it has none.
std::string GetInstalledClientVersion();
// "locale=en_us" in the game's locale.cfg gives "en_US"; empty when the file is missing.
std::string GetGameLocale();
// The League client's "install.globals.region" (default "euw").
std::string GetLCURegion();
// game.cfg (an ini file). Writing never fails loudly: the game may hold the file.
std::string ReadGameConfig(const std::string& Section, const std::string& Key, const std::string& Default);
void WriteGameConfig(const std::string& Section, const std::string& Key, const std::string& Value);
// The League client's local preferences (YAML, dotted keys).
std::string GetLCUPreference(const std::string& Key, const std::string& Default);
void SetLCUPreference(const std::string& Key, const std::string& Value);
// The current "*r3dlog.txt": the newer of the newest in the two log folders of the installed
// game, or, when UseReplayClient, of the replay client ("Logs/Game - R3d Logs" and
// "Logs/GameLogs" in its folder); empty when there is none.
std::string FindGameLog(bool UseReplayClient);
// Writes ItemSet as the next free "RIOT_ItemSet_<n>.json" of the champion's "Recommended"
// folder. False when it could not be written.
bool WriteItemSet(const Halix::TJson& ItemSet, int32_t ChampionId);

} // namespace Qorva
