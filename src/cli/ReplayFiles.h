#pragma once
// What the replay commands share: loading a file of any format for inspection.
#include "Qorva/Replays/Replay.h"

#include <memory>
#include <string>

// "lrf", "rofl" or "replay", by the class the provider picks for the name.
std::string ReplayFormatName(const std::string& FileName);
// A replay object of the right class loaded at Access (failed loads included: see LoadFailed).
std::unique_ptr<Qorva::TReplay> LoadReplayFile(const std::string& FileName, Qorva::TReplayAccess Access);
// As LoadReplayFile at level Read; a failed load prints "Cannot read <file>: <reason>" on stderr
// and gives nullptr.
std::unique_ptr<Qorva::TReplay> LoadReadableReplay(const std::string& FileName);
