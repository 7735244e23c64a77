#pragma once
// How a match record becomes rows of the match database: the fixed column lists and the mapping
// of statistics and timeline events onto them. Pure functions: any thread.
//
// Column names in statements come only from the lists below, never from the data; the values
// are bound.
#include "Qorva/Classes/BaseDatabase.h"
#include "Qorva/Classes/Match.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Qorva {

struct TRow {
    std::string Table;
    std::vector<std::pair<std::string, TDbValue>> Fields; // column, value; in insert order
};

// The 58 participant statistics columns: champLevel ... totalTimeCrowdControlDealt, then winner.
const std::vector<std::string>& ParticipantStatColumns();
// The 22 event columns after eventId.
const std::vector<std::string>& EventColumns();
// The column of List equal to Key without regard to ASCII case; empty when there is none.
std::string_view FindColumn(const std::vector<std::string>& List, std::string_view Key);

// A JSON value as a bound value: a boolean as 1 or 0, an integer as itself, a real number as
// itself, text as itself, null as null, an array or object as its JSON text.
TDbValue JsonRowValue(const Halix::TJson& Value);

// The region as stored: the region's short name in upper case ("EUW").
std::string StoredRegion(const TServer& Server);

// Every row of a complete game, in insert order: the match row (with index Id), then for each
// participant its row followed by its frames, then the events. Match.Title and
// Match.ReplayName are taken as they are (the caller fills defaults).
std::vector<TRow> MatchRows(const TMatch& Match, int64_t Id);

// "INSERT INTO <table> (<columns>) VALUES (?, ...)" with the row's values.
TDbStatement InsertStatement(const TRow& Row);

// "Spectator (3)" -> 3 for BasicName "Spectator": the number of a default title (every ")"
// removed, then the prefix BasicName + " ("); 0 when the rest is not a number.
int64_t DefaultTitleNumber(std::string_view Title, std::string_view BasicName);

} // namespace Qorva
