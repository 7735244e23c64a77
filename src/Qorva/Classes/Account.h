#pragma once
// A player account (summoner name, summoner id, region) and the three badge lists of accounts
// the program marks specially ("blue" donators, "red" supporters, "white").
//
// TAccount is a value record: copying it copies the change notification too, and OnUpdate runs
// on the thread that changed the account. The badge lists are program-wide; every access takes
// BadgeLock, so any thread may read or extend them.
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Server.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

class TAccount {
  public:
    TServer Server;
    int64_t AccountId = 0;          // from the APIs that give it; 0 otherwise
    std::function<void()> OnUpdate; // after the name or the id changed; may be empty

    TAccount() = default;
    TAccount(std::string Name, TServer Server, int64_t Id);
    static TAccount Create(std::string Name, TServer Server, int64_t Id)
    {
        return {std::move(Name), std::move(Server), Id};
    }

    const std::string& Name() const { return FName; }
    int64_t Id() const { return FId; }
    // Store the value and call OnUpdate only when it differs (names case-sensitively).
    void SetName(const std::string& Value);
    void SetId(int64_t Value);

    bool IsValid() const { return !FName.empty(); }
    bool HasBadge() const;
    std::string InternalName() const { return InternalName(FName); }
    // Name + " (" + the region's short code in upper case + ")": "Faker (KR)".
    std::string FullDisplayName() const;
    // Copies name, id and region (not AccountId, not OnUpdate); OnUpdate once when the name or
    // the id changed.
    void Assign(const TAccount& Other);

    // The key names are compared and stored by: spaces removed, then lower-cased (Latin,
    // Greek and Cyrillic letters; scripts without case are unchanged).
    static std::string InternalName(std::string_view Name);

  private:
    std::string FName;
    int64_t FId = 0;
};

// The order of the badge lists and the equality used to find an account in them: region short
// code first; then, when either id is 0, the internal names; otherwise the ids.
int32_t CompareAccounts(const TAccount& A, const TAccount& B);

enum class TBadge { Blue, Red, White };
inline constexpr const char* BadgeColourNames[] = {"blue", "red", "white"};

// Guards the badge lists. The functions below take it themselves; hold it only to make several
// of them one step.
std::recursive_mutex& BadgeLock();

// Fills the three lists from the built-in resource "badges" (replacing what they held). False
// (after a log line) when the resource is not the expected JSON; the lists are then empty.
// Start-up calls this at the step that creates the badge lists.
bool LoadBadges();
inline bool InitializeBadges()
{
    return LoadBadges();
}
// Adds every account of the "blue", "red" and "white" arrays of Doc to the list of the same
// colour unless that list already contains it; returns how many were added. Elements that are
// not objects with a name or an id are skipped.
int32_t MergeBadges(const Halix::TJson& Doc);
// Adds Account to the list unless it is already on it; true when it was added.
bool AddBadge(TBadge Colour, const TAccount& Account);
bool IsOnBadgeList(TBadge Colour, const TAccount& Account);
// The list's accounts, sorted by region, id and internal name.
std::vector<TAccount> BadgeList(TBadge Colour);
void ClearBadges();

// The League client regions and the client languages available in each, from the built-in
// resource "regions" (lines "CODE, CODE, locale|locale|..., A").
struct TClientRegion {
    std::string Code;                 // e.g. "EUW"
    std::vector<std::string> Locales; // e.g. {"en_GB", "de_DE", ...}
};
std::vector<TClientRegion> ClientRegions();

} // namespace Qorva
