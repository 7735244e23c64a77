#pragma once
// The tables that classify matches: queues and seasons, and the comparison of game client
// versions. The tables are built-in constants; every lookup may run on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Qorva {

struct TQueue {
    std::vector<int32_t> Ids;               // the first is the queue's id
    std::vector<std::string> InternalNames; // the first is the queue's internal name
    std::string ExternalName;               // display name
    bool IsRanked = false;
    bool IsTeamRanked = false;

    int32_t Id() const { return Ids.empty() ? -2 : Ids.front(); }
    std::string InternalName() const { return InternalNames.empty() ? std::string() : InternalNames.front(); }
    // Every internal name in single quotes, joined by ", " (an SQL IN list). Names are the
    // table's own constants or text the caller already bound elsewhere; a quote inside a name is
    // doubled so the list can never end the SQL literal early.
    std::string QueryString() const;
    bool IsBot() const;

    // The first queue whose Ids hold Id; otherwise the "unknown" queue (internal name "UNKNOWN")
    // with that id.
    static TQueue ById(int32_t Id);
    // Ignoring case; falls back to ByExternalName.
    static TQueue ByInternalName(std::string_view Name);
    // Ignoring case; otherwise a record with id -2 named Name.
    static TQueue ByExternalName(std::string_view Name);
};

// The queue table in its fixed order.
const std::vector<TQueue>& Queues();

// Seasons are indexed -4 ... 11 (PRESEASON1 ... SEASON2018).
inline constexpr int32_t FirstSeasonIndex = -4;
inline constexpr int32_t LastSeasonIndex = 11;

// The internal season name of a time in milliseconds since 1970 (UTC).
std::string SeasonOf(int64_t TimeMs);
// The times (ms since 1970, UTC) SeasonOf gives Internal for: [first, last]; none for a name not
// in the season table.
std::optional<std::pair<int64_t, int64_t>> SeasonSpanMs(std::string_view Internal);
// Internal name -> display name and back (case-sensitive); unknown text is returned unchanged.
std::string SeasonDisplayName(std::string_view Internal);
std::string SeasonInternalName(std::string_view Display);
// Internal name of an index in -4 ... 11, else the translated "General.Unknown".
std::string SeasonName(int32_t Index);

// Game client versions: all four components when A starts with "1" (the old 1.0.0.x
// clients), else major and minor only (the game patch).
int32_t CompareClientVersions(std::string_view A, std::string_view B);

} // namespace Qorva
