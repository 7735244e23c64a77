/*
 * Holds the account record's change notification and three program-wide badge lists, one
 * TBadgeList per TBadge value in a single static array. Each public badge function takes the
 * recursive BadgeLock first, which lets LoadBadges call ClearBadges while already holding it.
 * Lookups use sets keyed by region plus internal name or id, and a parallel vector keeps entries
 * sorted for listing. ClientRegions is separate and only parses the "regions" resource.
 */
#include "Qorva/Classes/Account.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Resources.h"
#include "Halix/Utils/Strings.h"

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace Qorva {

namespace {

// A strict weak order that agrees with CompareAccounts wherever that one is consistent. The
// account comparison itself mixes two keys (id, or name when an id is 0) and is therefore not
// transitive, so it can neither sort a list nor drive a binary search; membership goes through
// the indexes of TBadgeList instead.
using TSortKey = std::tuple<std::string, int64_t, std::string>;
TSortKey SortKey(const TAccount& A)
{
    return {RiotNameOf(A.Server), A.Id(), A.InternalName()};
}

class TBadgeList {
  public:
    // Mirrors CompareAccounts: an account without an id matches any entry of that region and name,
    // while one with an id matches an entry with the same id or an id-less entry with its name.
    bool Contains(const TAccount& Account) const
    {
        const std::string Region = RiotNameOf(Account.Server);
        const std::string Name = Account.InternalName();
        if (Account.Id() == 0)
            return FAllNames.count({Region, Name}) > 0;
        return FIds.count({Region, Account.Id()}) > 0 || FZeroIdNames.count({Region, Name}) > 0;
    }

    bool Add(const TAccount& Account)
    {
        if (Contains(Account))
            return false;
        // The stored copy is rebuilt from name, server and id, so the caller's OnUpdate and
        // AccountId are not kept in the list.
        TAccount Entry = TAccount::Create(Account.Name(), Account.Server, Account.Id());
        const std::string Region = RiotNameOf(Entry.Server);
        const std::string Name = Entry.InternalName();
        FAllNames.insert({Region, Name});
        if (Entry.Id() == 0)
            FZeroIdNames.insert({Region, Name});
        else
            FIds.insert({Region, Entry.Id()});
        const TSortKey Key = SortKey(Entry);
        // upper_bound places a new entry after any with an equal key, so the vector stays sorted.
        auto At = std::upper_bound(FAccounts.begin(), FAccounts.end(), Key,
                                   [](const TSortKey& K, const TAccount& A) { return K < SortKey(A); });
        FAccounts.insert(At, std::move(Entry));
        return true;
    }

    void Clear()
    {
        FAccounts.clear();
        FIds.clear();
        FAllNames.clear();
        FZeroIdNames.clear();
    }

    const std::vector<TAccount>& Accounts() const { return FAccounts; }

  private:
    std::vector<TAccount> FAccounts;
    std::set<std::pair<std::string, int64_t>> FIds;             // entries with an id
    std::set<std::pair<std::string, std::string>> FAllNames;    // every entry by name
    std::set<std::pair<std::string, std::string>> FZeroIdNames; // entries without an id
};

std::array<TBadgeList, 3>& Lists()
{
    static std::array<TBadgeList, 3> Instance;
    return Instance;
}

TBadgeList& ListOf(TBadge Colour)
{
    // The enum value is the array index; its order Blue, Red, White matches BadgeColourNames,
    // which LoadBadges and MergeBadges index by position.
    return Lists()[static_cast<size_t>(Colour)];
}

bool IsBadgeElement(const Halix::TJson& Element)
{
    return Element.is_object() &&
           (Halix::JsonInt64(Element, "id") != 0 || !Halix::JsonStr(Element, "name").empty());
}

TAccount BadgeAccount(const Halix::TJson& Element)
{
    return TAccount::Create(Halix::JsonStr(Element, "name"), Halix::JsonStr(Element, "server"),
                            Halix::JsonInt64(Element, "id"));
}

} // namespace

TAccount::TAccount(std::string Name, TServer Server, int64_t Id)
    : Server(std::move(Server)), FName(std::move(Name)), FId(Id)
{
}

void TAccount::SetName(const std::string& Value)
{
    if (Value == FName)
        return;
    FName = Value;
    if (OnUpdate)
        OnUpdate();
}

void TAccount::SetId(int64_t Value)
{
    if (Value == FId)
        return;
    FId = Value;
    if (OnUpdate)
        OnUpdate();
}

bool TAccount::HasBadge() const
{
    std::lock_guard Lock(BadgeLock());
    return std::any_of(Lists().begin(), Lists().end(),
                       [this](const TBadgeList& L) { return L.Contains(*this); });
}

std::string TAccount::FullDisplayName() const
{
    return FName + " (" + Halix::UpperCase(RiotNameOf(Server)) + ")";
}

void TAccount::Assign(const TAccount& Other)
{
    if (&Other == this)
        return;
    // Computed before the fields are overwritten; a change of Server alone does not call OnUpdate.
    const bool Changed = FName != Other.FName || FId != Other.FId;
    FName = Other.FName;
    FId = Other.FId;
    Server = Other.Server;
    if (Changed && OnUpdate)
        OnUpdate();
}

std::string TAccount::InternalName(std::string_view Name)
{
    // "Hide on bush" becomes "hideonbush", so both spellings find the same badge entry.
    return Halix::FoldNameCase(Halix::ReplaceAll(Name, " ", ""));
}

int32_t CompareAccounts(const TAccount& A, const TAccount& B)
{
    auto Sign = [](auto L, auto R) { return L < R ? -1 : (R < L ? 1 : 0); };
    if (int32_t R = Sign(RiotNameOf(A.Server), RiotNameOf(B.Server)))
        return R;
    // Mixing keys breaks transitivity: with ids 5, 0, 3 and names "x", "y", "z", A<B and B<C by
    // name, yet A>C by id.
    if (A.Id() == 0 || B.Id() == 0)
        return Sign(A.InternalName(), B.InternalName());
    return Sign(A.Id(), B.Id());
}

std::recursive_mutex& BadgeLock()
{
    static std::recursive_mutex Lock;
    return Lock;
}

bool LoadBadges()
{
    std::lock_guard Lock(BadgeLock());
    // Clearing first means a failed load leaves empty lists rather than the previous contents.
    ClearBadges();
    const std::string Text = Halix::LoadResourceText("badges");
    try {
        auto Doc = Halix::JsonParse(Halix::JsonStripTrailingCommas(Text));
        if (!Doc || !Doc->is_object())
            throw std::runtime_error(Text.empty() ? "resource missing" : "not a JSON object");
        for (size_t I = 0; I < std::size(BadgeColourNames); ++I) {
            const Halix::TJson* Array = Halix::JsonFind(*Doc, BadgeColourNames[I]);
            // A missing colour array is skipped, but one present with another JSON type fails the
            // whole load.
            if (Array && !Array->is_array())
                throw std::runtime_error(std::string(BadgeColourNames[I]) + " is not an array");
            if (!Array)
                continue;
            for (const auto& Element : *Array) {
                if (!IsBadgeElement(Element))
                    throw std::runtime_error(Element.dump());
                Lists()[I].Add(BadgeAccount(Element));
            }
        }
    } catch (const std::exception& E) {
        // All or nothing: a single bad element discards the accounts already added from earlier
        // arrays.
        ClearBadges();
        Halix::Log(std::string("Failed loading badges (") + E.what() + ")");
        return false;
    }
    return true;
}

int32_t MergeBadges(const Halix::TJson& Doc)
{
    std::lock_guard Lock(BadgeLock());
    int32_t Added = 0;
    // Unlike LoadBadges, invalid elements are skipped silently; Add returns false for accounts
    // already present, also for repeats within Doc, so only new ones are counted.
    for (size_t I = 0; I < std::size(BadgeColourNames); ++I)
        for (const auto& Element : Halix::JsonArray(Doc, BadgeColourNames[I]))
            if (IsBadgeElement(Element) && Lists()[I].Add(BadgeAccount(Element)))
                ++Added;
    return Added;
}

bool AddBadge(TBadge Colour, const TAccount& Account)
{
    std::lock_guard Lock(BadgeLock());
    return ListOf(Colour).Add(Account);
}

bool IsOnBadgeList(TBadge Colour, const TAccount& Account)
{
    std::lock_guard Lock(BadgeLock());
    return ListOf(Colour).Contains(Account);
}

std::vector<TAccount> BadgeList(TBadge Colour)
{
    std::lock_guard Lock(BadgeLock());
    // Returns a copy taken under the lock, so callers can iterate it while other threads change
    // the list.
    return ListOf(Colour).Accounts();
}

void ClearBadges()
{
    std::lock_guard Lock(BadgeLock());
    for (auto& List : Lists())
        List.Clear();
}

std::vector<TClientRegion> ClientRegions()
{
    std::vector<TClientRegion> Regions;
    for (const auto& Line : Halix::LoadResourceLines("regions")) {
        const auto Fields = Halix::Split(Line, ',');
        // Only the first and third comma fields are read; lines with fewer than three fields or an
        // empty code are skipped.
        if (Fields.size() < 3 || Halix::Trim(Fields[0]).empty())
            continue;
        TClientRegion Region{Halix::UpperCase(Halix::Trim(Fields[0])), {}};
        // "euw, EUW, en_GB|de_DE|, A" yields code "EUW" and locales {"en_GB", "de_DE"}, the empty
        // piece dropped.
        for (const auto& Locale : Halix::Split(Halix::Trim(Fields[2]), '|'))
            if (!Halix::Trim(Locale).empty())
                Region.Locales.push_back(Halix::Trim(Locale));
        Regions.push_back(std::move(Region));
    }
    return Regions;
}

} // namespace Qorva
