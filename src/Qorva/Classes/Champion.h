#pragma once
// The game's champions: numeric key, English and Korean name and the share of games played in
// each role, from the built-in resource "champions". Unknown keys and names give the placeholder
// champion (key 999, "New champion"), so callers always get something displayable.
//
// The program-wide table is built on first use (or by LoadChampionTable at start-up) and is
// read-only afterwards: any thread may read it without locking.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Qorva {

inline constexpr int32_t PlaceholderChampionKey = 999;

struct TChampion {
    int32_t Key = PlaceholderChampionKey;
    std::string Name = "New champion";
    std::string NameKr;
    // Percent of games in top, mid, jungle, bottom carry, support; 0 where the table has none.
    std::array<int32_t, 5> Roles{};
    // 1..5: the role with the largest share, the first one on ties.
    int32_t DefaultRole = 1;
};

// 1 + the index of the largest value, the lowest index on ties.
int32_t DefaultRoleOf(const std::array<int32_t, 5>& Roles);

class TChampionTable {
  public:
    TChampionTable();
    // Loads a champions JSON array (byte-order mark and trailing commas allowed), replacing the
    // table. A malformed element is logged as "<error> loading champion JSon (<element>)" and
    // stops the load: the result is false and the table keeps the elements before it.
    bool Load(std::string_view Text);

    const TChampion& ByKey(int32_t Key) const;
    // Exact (case-sensitive) English or Korean name, then the publisher's internal spelling.
    const TChampion& ByName(std::string_view Name) const;
    // ByName, then the game's internal name in any case ("Kaisa", "MonkeyKing", "monkeyking"):
    // the names replay files and our own metadata carry.
    const TChampion& ByAnyName(std::string_view Name) const;
    const TChampion& Placeholder() const;
    // Every champion in the order of the resource.
    const std::vector<TChampion>& Champions() const { return FChampions; }

  private:
    std::vector<TChampion> FChampions;
    std::unordered_map<int32_t, size_t> FByKey;
    std::map<std::string, size_t, std::less<>> FByName;
    std::map<std::string, size_t, std::less<>> FByInternalName; // InternalName (lower case)
    TChampion FPlaceholder;
};

// Builds the program-wide table from the resource "champions" (once) and reports whether every
// element was well-formed. Start-up calls this at the champion-table step and stops on false.
bool LoadChampionTable();
struct TStartupStep;
// The start-up step "champion table": LoadChampionTable. A broken built-in table is a broken
// installation: the load has logged which element, and nothing after it may run on a half-built
// table.
TStartupStep ChampionTableStep();
const TChampionTable& ChampionTable();

const TChampion& ChampionByKey(int32_t Key);
const TChampion& ChampionByName(std::string_view Name);
const TChampion& ChampionByAnyName(std::string_view Name);
// The Korean name while the interface language is Korean (built-in language index 4), else the
// English one.
std::string DisplayName(const TChampion& Champion);
// The name of image resources and League client folders: "Kha'Zix" -> "khazix",
// "Wukong" -> "monkeyking", the placeholder -> "random".
std::string InternalName(const TChampion& Champion);
// "MonkeyKing" -> "Wukong", "KogMaw" -> "Kog'Maw", ...; any other text unchanged.
std::string DisplayNameFromInternal(std::string_view Name);

} // namespace Qorva
