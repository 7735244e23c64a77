/*
 * Builds a read-only champion table from a JSON array and answers lookups by key, by name and by
 * the game's internal name, falling back to the placeholder champion when nothing matches. Load
 * checks each element strictly with ReadChampion, rejects a repeated key, and fills one vector
 * plus three indexes that all hold positions in that vector. A single program-wide table is built
 * on first use inside a function-local static, and the free functions all read that instance.
 * InternalName and DisplayNameFromInternal convert between display names and the compact
 * lower-case names used for images and client folders.
 */
#include "Qorva/Classes/Champion.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Resources.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Utils/StartupSteps.h"

#include <cstdint>
#include <stdexcept>

namespace Qorva {

namespace {

constexpr int32_t KoreanLanguageIndex = 4;

// Thrown for an element of the table that cannot be a champion; its name leads the log line.
class EChampionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Maps spellings without punctuation or spaces to the display names in the table. Both "KogMaw"
// and "Kogmaw" appear because lookups here are case-sensitive. The std::less<> comparator lets
// callers find by string_view without building a std::string.
const std::map<std::string, std::string, std::less<>>& InternalSpellings()
{
    static const std::map<std::string, std::string, std::less<>> Table = {
        {"LeeSin", "Lee Sin"},
        {"Leblanc", "LeBlanc"},
        {"Chogath", "Cho'Gath"},
        {"DrMundo", "Dr. Mundo"},
        {"FiddleSticks", "Fiddlesticks"},
        {"JarvanIV", "Jarvan IV"},
        {"Khazix", "Kha'Zix"},
        {"KogMaw", "Kog'Maw"},
        {"Kogmaw", "Kog'Maw"},
        {"MasterYi", "Master Yi"},
        {"MissFortune", "Miss Fortune"},
        {"TwistedFate", "Twisted Fate"},
        {"MonkeyKing", "Wukong"},
        {"XinZhao", "Xin Zhao"},
        {"Velkoz", "Vel'Koz"},
        {"RekSai", "Rek'Sai"},
        {"TahmKench", "Tahm Kench"},
        {"AurelionSol", "Aurelion Sol"},
    };
    return Table;
}

// Reads one element strictly: the lenient path readers would turn a broken entry into a
// champion with key 0 and an empty name, which would then shadow real lookups.
TChampion ReadChampion(const Halix::TJson& Element)
{
    // Rejects each shape the lenient readers would accept. A missing "key" or "name", an empty
    // name, a "nameKr" that is not a string, or a "roles" that is not an object all throw instead
    // of giving key 0.
    if (!Element.is_object())
        throw EChampionError("a champion entry is not a JSON object");
    const Halix::TJson* Key = Halix::JsonFind(Element, "key");
    const Halix::TJson* Name = Halix::JsonFind(Element, "name");
    const Halix::TJson* NameKr = Halix::JsonFind(Element, "nameKr");
    const Halix::TJson* Roles = Halix::JsonFind(Element, "roles");
    if (!Key || !Key->is_number_integer() || !Name || !Name->is_string() ||
        Name->get<std::string>().empty() || (NameKr && !NameKr->is_string()) ||
        (Roles && !Roles->is_object()))
        throw EChampionError("a champion entry lacks an integer \"key\" or a \"name\", or has a wrong "
                             "\"nameKr\" or \"roles\"");
    TChampion Champion;
    const int64_t KeyValue = Key->get<int64_t>();
    // The JSON integer is read as 64 bits so that a key outside int32_t is rejected rather than
    // silently narrowed.
    if (KeyValue < INT32_MIN || KeyValue > INT32_MAX)
        throw EChampionError("champion key " + std::to_string(KeyValue) + " is out of range");
    Champion.Key = static_cast<int32_t>(KeyValue);
    Champion.Name = Name->get<std::string>();
    Champion.NameKr = NameKr ? NameKr->get<std::string>() : std::string();
    static const char* const RoleNames[] = {"top", "mid", "jungle", "adc", "support"};
    // A missing "roles" object or a missing role share leaves that role at 0. A share that is
    // present must be a number. It is read by the dotted path "roles.<role>" on the whole element.
    for (size_t I = 0; I < Champion.Roles.size(); ++I) {
        const Halix::TJson* Share = Roles ? Halix::JsonFind(*Roles, RoleNames[I]) : nullptr;
        if (Share && !Share->is_number())
            throw EChampionError(std::string("the role share \"") + RoleNames[I] + "\" is not a number");
        Champion.Roles[I] = Halix::JsonInt(Element, std::string("roles.") + RoleNames[I]);
    }
    Champion.DefaultRole = DefaultRoleOf(Champion.Roles);
    return Champion;
}

} // namespace

// Only a strictly larger share moves Best, so a tie keeps the earlier role. For example, {10, 40,
// 40, 5, 5} gives index 1 and returns 2.
int32_t DefaultRoleOf(const std::array<int32_t, 5>& Roles)
{
    size_t Best = 0;
    for (size_t I = 1; I < Roles.size(); ++I)
        if (Roles[I] > Roles[Best])
            Best = I;
    return static_cast<int32_t>(Best) + 1;
}

TChampionTable::TChampionTable() = default;

bool TChampionTable::Load(std::string_view Text)
{
    // Every index is cleared, and the placeholder is reset to the default key-999 champion. A
    // resource without that key still yields a displayable placeholder.
    FChampions.clear();
    FByKey.clear();
    FByName.clear();
    FByInternalName.clear();
    FPlaceholder = TChampion();
    // Text from a resource or file may still carry its byte-order mark.
    if (Text.substr(0, 3) == "\xEF\xBB\xBF")
        Text.remove_prefix(3);
    // A null result or a non-array document fails the whole load. Only the first 200 bytes of the
    // text are logged.
    auto Doc = Halix::JsonParse(Halix::JsonStripTrailingCommas(Text));
    if (!Doc || !Doc->is_array()) {
        Halix::Log("EChampionError loading champion JSon (" + std::string(Text.substr(0, 200)) + ")");
        return false;
    }
    for (const auto& Element : *Doc) {
        TChampion Champion;
        try {
            Champion = ReadChampion(Element);
            // A repeated key stops the load like a malformed element. Names are only emplaced, so
            // when two champions share a name the first one keeps it.
            if (FByKey.count(Champion.Key))
                throw EChampionError("champion key " + std::to_string(Champion.Key) + " is listed twice");
        } catch (const EChampionError&) {
            // The line names the error's class, as the log has always done; the message is for
            // whoever catches it elsewhere.
            Halix::Log("EChampionError loading champion JSon (" + Element.dump() + ")");
            return false;
        }
        const size_t At = FChampions.size();
        FChampions.push_back(Champion);
        FByKey.emplace(Champion.Key, At);
        FByName.emplace(Champion.Name, At);
        if (!Champion.NameKr.empty())
            FByName.emplace(Champion.NameKr, At);
        // The placeholder is left out of the internal-name index. ByAnyName already returns it
        // when nothing matches.
        if (Champion.Key != PlaceholderChampionKey)
            FByInternalName.emplace(InternalName(Champion), At);
        if (Champion.Key == PlaceholderChampionKey)
            FPlaceholder = Champion;
    }
    return true;
}

const TChampion& TChampionTable::ByKey(int32_t Key) const
{
    auto It = FByKey.find(Key);
    // An unknown key returns a reference to FPlaceholder, which lives as long as the table.
    return It == FByKey.end() ? FPlaceholder : FChampions[It->second];
}

const TChampion& TChampionTable::ByName(std::string_view Name) const
{
    auto It = FByName.find(Name);
    if (It != FByName.end())
        return FChampions[It->second];
    // The fallback translates an internal spelling and then looks it up again. For example,
    // "MonkeyKing" becomes "Wukong", which must be in FByName.
    const auto& Spellings = InternalSpellings();
    auto Spelling = Spellings.find(Name);
    if (Spelling != Spellings.end()) {
        It = FByName.find(Spelling->second);
        if (It != FByName.end())
            return FChampions[It->second];
    }
    return FPlaceholder;
}

const TChampion& TChampionTable::ByAnyName(std::string_view Name) const
{
    const TChampion& Found = ByName(Name);
    // Keys are compared rather than addresses. A name that resolves to the placeholder's own entry
    // is treated as not found and goes on to the internal-name search.
    if (Found.Key != FPlaceholder.Key)
        return Found;
    // Only ASCII letters are lowered, which matches the ASCII lowering InternalName applies to the
    // stored names. For example, "Kaisa" becomes "kaisa".
    std::string Lower(Name);
    for (char& C : Lower)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    const auto It = FByInternalName.find(Lower);
    return It == FByInternalName.end() ? FPlaceholder : FChampions[It->second];
}

const TChampion& TChampionTable::Placeholder() const
{
    return FPlaceholder;
}

namespace {
// The table is loaded once, in the constructor of a function-local static, so concurrent first
// callers wait for that one load. Loaded keeps the result, while Table holds whatever elements
// came before a failure.
struct TProgramTable {
    TChampionTable Table;
    bool Loaded = false;
    TProgramTable() { Loaded = Table.Load(Halix::LoadResourceText("champions")); }
};

const TProgramTable& ProgramTable()
{
    static const TProgramTable Instance;
    return Instance;
}
} // namespace

bool LoadChampionTable()
{
    return ProgramTable().Loaded;
}

TStartupStep ChampionTableStep()
{
    // The check returns an empty string on success and the corrupted-installation text otherwise.
    return {"champion table",
            [] { return LoadChampionTable() ? std::string() : CorruptedInstallationText(); },
            {}};
}

const TChampionTable& ChampionTable()
{
    return ProgramTable().Table;
}

const TChampion& ChampionByKey(int32_t Key)
{
    return ChampionTable().ByKey(Key);
}

const TChampion& ChampionByName(std::string_view Name)
{
    return ChampionTable().ByName(Name);
}

const TChampion& ChampionByAnyName(std::string_view Name)
{
    return ChampionTable().ByAnyName(Name);
}

std::string DisplayName(const TChampion& Champion)
{
    // The Korean name is used only when it exists. A champion without nameKr shows the English
    // name in every language.
    if (Halix::CurrentLanguageIndex() == KoreanLanguageIndex && !Champion.NameKr.empty())
        return Champion.NameKr;
    return Champion.Name;
}

std::string InternalName(const TChampion& Champion)
{
    // Quotes, dots and spaces are dropped after lowering. For example, "Kha'Zix" becomes "khazix"
    // and "Dr. Mundo" becomes "drmundo". The replacements then map "?" and the placeholder's
    // "newchampion" to "random", and "wukong" to "monkeyking".
    std::string Name;
    for (char C : Halix::LowerCase(Champion.Name))
        if (C != '\'' && C != '.' && C != ' ')
            Name.push_back(C);
    Name = Halix::ReplaceAll(Name, "?", "random");
    Name = Halix::ReplaceAll(Name, "wukong", "monkeyking");
    return Halix::ReplaceAll(Name, "newchampion", "random");
}

std::string DisplayNameFromInternal(std::string_view Name)
{
    const auto& Spellings = InternalSpellings();
    auto It = Spellings.find(Name);
    return It == Spellings.end() ? std::string(Name) : It->second;
}

} // namespace Qorva
