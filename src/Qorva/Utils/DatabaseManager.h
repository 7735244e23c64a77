#pragma once
// The game filter: the criteria the user sets on the filter page, their settings keys
// (section "GameFilter"), the four lists of choices read from the stored games, the statement
// that refills the `filter` table, and TDatabaseManager, which refills that table on a
// background thread and then tells the views.
//
// Threads: the criteria are captured on the main thread when a refill is asked for (a UI
// toolkit forbids reading its controls elsewhere), so the worker only sees a plain record.
// Every TDatabaseManager member runs on the main thread; its signals are emitted there.
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Signal.h"
#include "Qorva/Classes/BaseDatabase.h"
#include "Qorva/Utils/GameList.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Halix {
class TIniFile;
}

namespace Qorva {

class TDatabase;

namespace SettingKey {
// The filter page's state. Numbers are integers; the dates are local days.
inline const Halix::TSettingKey<int32_t> FilterMinKills{"GameFilter", "MinKills", 0};
inline const Halix::TSettingKey<int32_t> FilterMaxKills{"GameFilter", "MaxKills", 100};
inline const Halix::TSettingKey<int32_t> FilterMinDeaths{"GameFilter", "MinDeaths", 0};
inline const Halix::TSettingKey<int32_t> FilterMaxDeaths{"GameFilter", "MaxDeaths", 100};
inline const Halix::TSettingKey<int32_t> FilterMinAssists{"GameFilter", "MinAssists", 0};
inline const Halix::TSettingKey<int32_t> FilterMaxAssists{"GameFilter", "MaxAssists", 100};
inline const Halix::TSettingKey<int32_t> FilterMinCS{"GameFilter", "MinCS", 0};
inline const Halix::TSettingKey<int32_t> FilterMaxCS{"GameFilter", "MaxCS", 999};
inline const Halix::TSettingKey<int32_t> FilterMinGPM{"GameFilter", "MinGPM", 0};
inline const Halix::TSettingKey<int32_t> FilterMaxGPM{"GameFilter", "MaxGPM", 9999};
inline const Halix::TSettingKey<int32_t> FilterMinLength{"GameFilter", "MinLength", 0};
inline const Halix::TSettingKey<int32_t> FilterMaxLength{"GameFilter", "MaxLength", 120};
inline const Halix::TSettingKey<Halix::TDateTime> FilterMinDate{"GameFilter", "MinDate", {}};
inline const Halix::TSettingKey<Halix::TDateTime> FilterMaxDate{"GameFilter", "MaxDate", {}};
// True: the date range has no upper bound (MaxDate is then only what the picker shows).
inline const Halix::TSettingKey<bool> FilterMaxDateOpen{"GameFilter", "MaxDateOpen", true};
inline const Halix::TSettingKey<int32_t> FilterGradeIndex{"GameFilter", "GradeIndex", 14};
inline const Halix::TSettingKey<bool> FilterGradeIncludeUnknown{"GameFilter", "GradeIncludeUnknown", true};
inline const Halix::TSettingKey<bool> FilterVictory{"GameFilter", "Victory", true};
inline const Halix::TSettingKey<bool> FilterDefeat{"GameFilter", "Defeat", true};
inline const Halix::TSettingKey<bool> FilterRemake{"GameFilter", "Remake", true};
inline const Halix::TSettingKey<bool> FilterSpectator{"GameFilter", "Spectator", true};
inline const Halix::TSettingKey<bool> FilterReplayOnly{"GameFilter", "ReplayOnly", true};
inline const Halix::TSettingKey<bool> FilterStatsOnly{"GameFilter", "StatsOnly", true};
// The items that are not selected, joined by "," (champions by numeric key).
inline const Halix::TSettingKey<std::string> FilterUnselectedNames{"GameFilter", "UnselectedNames", ""};
inline const Halix::TSettingKey<std::string> FilterUnselectedQueues{"GameFilter", "UnselectedQueues", ""};
inline const Halix::TSettingKey<std::string> FilterUnselectedSeasons{"GameFilter", "UnselectedSeasons", ""};
inline const Halix::TSettingKey<std::string> FilterUnselectedChampions{"GameFilter", "UnselectedChampions",
                                                                       ""};
} // namespace SettingKey

// The grade drop-down, best first.
inline constexpr std::array<const char*, 15> FilterGrades = {"S+", "S",  "S-", "A+", "A",  "A-", "B+", "B",
                                                             "B-", "C+", "C",  "C-", "D+", "D",  "D-"};
// Games shorter than this many seconds are remakes.
inline constexpr int32_t RemakeSeconds = 300;

// An inclusive range of an integer criterion.
struct TFilterRange {
    int32_t Min = 0;
    int32_t Max = 0;
    bool operator==(const TFilterRange&) const = default;
};

// The choices of the four lists, each text once, in display order.
struct TFilterLists {
    std::vector<std::string> Summoners;                     // "name (EUW)", case-insensitive order
    std::vector<std::string> Queues;                        // display names, case-insensitive order
    std::vector<std::string> Seasons;                       // display names, season table order
    std::vector<std::pair<int32_t, std::string>> Champions; // key and display name, by name
    bool operator==(const TFilterLists&) const = default;
};

// Everything the filter statement needs, as read from the page.
struct TFilterCriteria {
    TFilterRange Kills{0, 100}, Deaths{0, 100}, Assists{0, 100}, CS{0, 999}, GPM{0, 9999}, Length{0, 120};
    Halix::TDateTime MinDate;                // local day
    std::optional<Halix::TDateTime> MaxDate; // local day; none: no upper bound
    int32_t GradeIndex = 14;                 // into FilterGrades, "and better"
    bool GradeIncludeUnknown = true;
    bool Victory = true, Defeat = true, Remake = true, Spectator = true, ReplayOnly = true, StatsOnly = true;
    // The selected items of the four lists.
    std::vector<std::string> Summoners, Queues, Seasons;
    std::vector<int32_t> Champions;
    bool operator==(const TFilterCriteria&) const = default;
};

// The first day of the reset date range (2011-01-01).
Halix::TDateTime FilterResetMinDate();

// The four lists from every joined match/participant row. Raises EDatabaseError.
TFilterLists ReadFilterLists(TBaseDatabase& Database);
// Every item selected, every other criterion at its reset value (no upper date bound).
TFilterCriteria ResetCriteria(const TFilterLists& Lists);
// The stored state over the reset state: each key read with its reset value as default, the
// list keys naming the items that are not selected (unknown texts are ignored).
TFilterCriteria LoadCriteria(const Halix::TIniFile& Settings, const TFilterLists& Lists);
// Writes every key of the section.
void SaveCriteria(Halix::TIniFile& Settings, const TFilterCriteria& Criteria, const TFilterLists& Lists);
// The items of All not in Selected, joined by "," (the "Unselected..." values).
std::string UnselectedString(const std::vector<std::string>& All, const std::vector<std::string>& Selected);
// An edit's text as a number: 0 when it is not one.
int32_t FilterNumber(std::string_view Text);

// Earlier versions reset the date range to end on 2017-12-31 and later 2020-12-31, hiding every
// newer game. A stored end that is one of those reset values was never set by the user: the
// range loses its upper bound. A date the user chose stays. Returns whether it changed anything.
bool MigrateFilterSettings(Halix::TIniFile& Settings);

// The summoner key of a list item "name (REGION)": the name ASCII-lower-cased without blanks,
// "_", and the region's short code; the same key the statement computes from the stored row.
std::string SummonerKey(std::string_view Item);
// The statement that selects every joined match/participant row of the games that pass
// (every value bound). The filter table is refilled with "INSERT INTO filter " + its text.
TDbStatement FilterStatement(const TFilterCriteria& Criteria);
// What the game list adds to the filter table: the replay stubs when "Replays w/o stats" is
// checked, within the same date range as the statement.
TGameListOptions GameListOptionsOf(const TFilterCriteria& Criteria);
// "DELETE FROM filter" and, in a transaction of its own after DbCommitPoint, the insert of
// FilterStatement and the overwriting of the pages left free. Run it through the database's queue.
TDbBatch FilterRefillBatch(const TFilterCriteria& Criteria);

class TDatabaseManager {
  public:
    // Database must outlive the manager. Main thread.
    explicit TDatabaseManager(TDatabase& Database);
    // Waits for a running refill (serving the main thread meanwhile).
    ~TDatabaseManager();
    TDatabaseManager(const TDatabaseManager&) = delete;
    TDatabaseManager& operator=(const TDatabaseManager&) = delete;

    // Where UpdateFilter reads the criteria (the filter page installs its reader); without
    // one, the criteria last set by SetCriteria or InitializeFilter are used.
    void SetCriteriaSource(std::function<TFilterCriteria()> Source);
    void SetCriteria(TFilterCriteria Criteria);
    TFilterCriteria Criteria() const;

    // The lists from the database and the stored criteria (after migrating old values), which
    // become the current ones; Show puts them into the page's controls before a refill is asked
    // for (which reads those controls). Raises EDatabaseError.
    using TShowFilter = std::function<void(const TFilterLists&, const TFilterCriteria&)>;
    std::pair<TFilterLists, TFilterCriteria> InitializeFilter(const TShowFilter& Show = {});
    // The lists from the database with everything at its reset value (nothing is stored).
    std::pair<TFilterLists, TFilterCriteria> ResetFilter();

    // Asks for the filter table to be refilled and the views refreshed. A request while a
    // refill runs or the views update gives exactly one more refill after it.
    void UpdateFilter();
    // FilterChanged, unless a refill is due (which ends with every view updated).
    void UpdateVisuals();
    // GameListChanged alone (quick filter, sorting); nothing while a refill runs.
    void UpdateGameList();

    bool RefreshRunning() const;
    // Refills started since construction.
    int64_t RefillCount() const;

    // The filter table was refilled: every view reads it again. Main thread.
    Halix::TSignal<> FilterChanged;
    // Only the game list reads the filter table again. Main thread.
    Halix::TSignal<> GameListChanged;

  private:
    struct TState;
    void StartRefill();
    void RefillEnded();

    TDatabase& FDatabase;
    std::shared_ptr<TState> FState;
    std::function<TFilterCriteria()> FSource;
    TFilterCriteria FCriteria;
};

} // namespace Qorva
