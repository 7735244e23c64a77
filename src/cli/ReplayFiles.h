#pragma once
// What the replay commands share: loading a file of any format for inspection.
#include "Qorva/Replays/Replay.h"

#include <memory>
#include <string>

// A replay object of the right class loaded at Access (failed loads included: see LoadFailed).
std::unique_ptr<Qorva::TReplay> LoadReplayFile(const std::string& FileName, Qorva::TReplayAccess Access);
// As LoadReplayFile at level Read; a failed load prints "Cannot read <file>: <reason>" on stderr
// and gives nullptr.
std::unique_ptr<Qorva::TReplay> LoadReadableReplay(const std::string& FileName);
// The advice that ends every message about a damaged file.
inline constexpr const char* SalvageAdvice = "`quillane2-cli convert --salvage` can save what is left";
