#pragma once
// What `quillane2-cli info --json` prints for a replay file: one JSON object, the same for the
// three formats, for scripts to read. The fuzz target ReplayInfoFuzz runs the same code.
#include "Halix/Utils/Json.h"
#include "Qorva/Replays/Replay.h"

#include <cstdint>
#include <string>

namespace Qorva {

// The "infoVersion" field: raised when a field changes meaning or goes away (new fields keep
// it). The first shape, without the field, counts as 1.
inline constexpr int32_t ReplayInfoVersion = 2;

// "lrf", "rofl" or "replay": the format of the replay's class.
std::string ReplayFormatName(const TReplay& Replay);

// The description of a replay after its load at level 2. When the load failed, what it did not
// establish is null rather than a default: the index fields always, and the identity fields
// and metadata when it failed before reading them (TReplay::IdentityRead).
Halix::TJson ReplayInfo(const TReplay& Replay);

// Info as text: one top-level field per line, each value compact, bytes that are not UTF-8
// replaced by U+FFFD. Always valid JSON, and never larger than the values themselves (an
// indentation that grows with the nesting could multiply a hostile metadata document).
std::string ReplayInfoText(const Halix::TJson& Info);

} // namespace Qorva
