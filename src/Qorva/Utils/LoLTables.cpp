#include "Qorva/Utils/LoLTables.h"

#include "Halix/Utils/General.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Strings.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Qorva {

namespace {

// Fields are Ids, InternalNames, ExternalName, IsRanked, IsTeamRanked. The first entry must stay
// the UNKNOWN record, because ById copies Queues().front() for an id it does not find. An internal
// name may repeat: "NIGHTMARE_BOT" is in the id-91 and id-950 entries, and ByInternalName only
// ever finds the earlier one (91).
std::vector<TQueue> BuildQueues()
{
    // clang-format off
    return {
        {{-1}, {"UNKNOWN", "(null)"}, "unknown", false, false},
        {{0}, {"CUSTOM", "NONE"}, "Custom", false, false},
        {{2, 430}, {"NORMAL_5x5_BLIND", "NORMAL"}, "Normal 5v5", false, false},
        {{4, 420}, {"RANKED_SOLO_5x5", "TEAM_BUILDER_RANKED_SOLO"}, "Ranked Solo/Duo 5v5", true, false},
        {{42, 6}, {"RANKED_TEAM_5x5", "RANKED_PREMADE_5x5"}, "Ranked Team 5v5", true, true},
        {{7}, {"BOT_5x5", "BOT"}, "Bot 5v5", false, false},
        {{8, 460}, {"NORMAL_3x3"}, "Normal 3v3", false, false},
        {{41}, {"RANKED_TEAM_3x3"}, "Ranked Team 3v3", true, true},
        {{9, 470}, {"RANKED_FLEX_TT", "RANKED_PREMADE_3x3"}, "Ranked Flex 3v3", true, false},
        {{14}, {"NORMAL_5x5_DRAFT"}, "Normal Draft 5v5", false, false},
        {{16}, {"ODIN_5x5_BLIND", "ODIN_UNRANKED"}, "Dominion 5v5", false, false},
        {{17}, {"ODIN_5x5_DRAFT"}, "Dominion Draft 5v5", false, false},
        {{25}, {"BOT_ODIN_5x5"}, "Dominion Bot 5v5", false, false},
        {{31, 830}, {"BOT_5x5_INTRO"}, "Intro Bot 5v5", false, false},
        {{32, 840}, {"BOT_5x5_BEGINNER"}, "Beginner Bot 5v5", false, false},
        {{33, 850}, {"BOT_5x5_INTERMEDIATE"}, "Intermediate Bot 5v5", false, false},
        {{52, 800}, {"BOT_TT_3x3", "BOT_3x3"}, "Bot 3v3 (Intermediate)", false, false},
        {{61}, {"GROUP_FINDER_5x5", "CAP_5x5"}, "Teambuilder 5v5", false, false},
        {{65, 100, 450}, {"ARAM_5x5", "ARAM_UNRANKED_5x5", "ARAM", "BILGEWATER_ARAM_5x5"}, "ARAM 5v5", false, false},
        {{70}, {"ONEFORALL_5x5"}, "One For All 5v5", false, false},
        {{72}, {"FIRSTBLOOD_1x1"}, "Firstblood 1v1", false, false},
        {{73}, {"FIRSTBLOOD_2x2"}, "Firstblood 2v2", false, false},
        {{75, 98}, {"SR_6x6", "HEXAKILL"}, "Hexakill 6v6", false, false},
        {{76}, {"URF_5x5", "URF"}, "URF 5v5", false, false},
        {{83}, {"BOT_URF_5x5", "URF_BOT"}, "URF Bot 5v5", false, false},
        {{91}, {"NIGHTMARE_BOT_5x5_RANK1", "NIGHTMARE_BOT"}, "Nightmare Bot 5v5 (R1)", false, false},
        {{92}, {"NIGHTMARE_BOT_5x5_RANK2"}, "Nightmare Bot 5v5 (R2)", false, false},
        {{93}, {"NIGHTMARE_BOT_5x5_RANK3"}, "Nightmare Bot 5v5 (R3)", false, false},
        {{96, 910}, {"ASCENSION_5x5", "ASCENSION"}, "Ascension 5v5", false, false},
        {{300, 920}, {"KING_PORO_5x5", "KINGPORO"}, "King Poro 5v5", false, false},
        {{310}, {"COUNTER_PICK"}, "Nemesis Draft 5v5", false, false},
        {{1001}, {"TUTORIAL"}, "Tutorial", false, false},
        {{1002}, {"ONEFORALL_MIRRORMODE_5x5"}, "One For All (Mirror Mode) 5v5", false, false},
        {{313}, {"BILGEWATER_5x5"}, "Black Market Brawlers 5v5", false, false},
        {{400}, {"TEAM_BUILDER_DRAFT_UNRANKED_5x5"}, "Normal Dynamic 5v5", false, false},
        {{410}, {"TEAM_BUILDER_DRAFT_RANKED_5x5"}, "Ranked Dynamic 5v5", true, false},
        {{315, 940}, {"SIEGE"}, "Nexus Siege 5v5", false, false},
        {{317}, {"DEFINITELY_NOT_DOMINION_5x5"}, "Definitely Not Dominion 5v5", false, false},
        {{318, 900}, {"ARURF_5X5"}, "All Random URF 5v5", false, false},
        {{440}, {"RANKED_FLEX_SR"}, "Ranked Flex 5v5", true, false},
        {{600}, {"ASSASSINATE_5x5"}, "Blood Moon 5v5", false, false},
        {{610}, {"DARKSTAR"}, "Dark Star: Singularity", false, false},
        {{810}, {"BOT_3x3_INTRO"}, "Bot 3v3 (Intro)", false, false},
        {{820}, {"BOT_3x3_BEGINNER"}, "Bot 3v3 (Beginner)", false, false},
        {{950}, {"NIGHTMARE_BOT"}, "Doom Bots (Voting)", false, false},
        {{960}, {"NIGHTMARE_BOT_5x5_STANDARD"}, "Doom Bots (Standard)", false, false},
        {{980}, {"STARGUARDIAN"}, "Star Guardian Invasion: Normal", false, false},
        {{990}, {"STARGUARDIAN_ONSLAUGHT"}, "Star Guardian Invasion: Onslaught", false, false},
        {{1000}, {"PROJECT"}, "PROJECT: Hunters", false, false},
        {{1010}, {"SNOWURF"}, "Snow ARURF", false, false},
    };
    // clang-format on
}

// Index-aligned with SeasonDisplayNames and with the season index: position 0 is FirstSeasonIndex
// (-4) and position 15 is LastSeasonIndex (11).
constexpr std::array<const char*, 16> SeasonInternalNames = {
    "PRESEASON1",    "SEASON1",    "PRESEASON2",    "SEASON2",    "PRESEASON3",    "SEASON3",
    "PRESEASON2014", "SEASON2014", "PRESEASON2015", "SEASON2015", "PRESEASON2016", "SEASON2016",
    "PRESEASON2017", "SEASON2017", "PRESEASON2018", "SEASON2018"};
constexpr std::array<const char*, 16> SeasonDisplayNames = {
    "Preseason 1", "Season 1", "Preseason 2", "Season 2", "Preseason 3", "Season 3",
    "Preseason 4", "Season 4", "Preseason 5", "Season 5", "Preseason 6", "Season 6",
    "Preseason 7", "Season 7", "Preseason 8", "Season 8"};
// First c (= time div 100000) of each season after the first, in table order.
constexpr std::array<int64_t, 15> SeasonStarts = {12789720, 13140504, 13225212, 13526748, 13596732,
                                                  13849020, 13897404, 14164380, 14217948, 14471965,
                                                  14532445, 14785597, 14810652, 15100956, 15160572};

} // namespace

const std::vector<TQueue>& Queues()
{
    // A function-local static is built once, and the language makes that first build thread-safe,
    // so every caller shares one read-only vector.
    static const std::vector<TQueue> Table = BuildQueues();
    return Table;
}

std::string TQueue::QueryString() const
{
    std::string R;
    // {"ARAM_5x5", "ARAM"} gives 'ARAM_5x5', 'ARAM'. A name O'X becomes 'O''X'. An empty
    // InternalNames gives an empty string.
    for (const auto& Name : InternalNames) {
        if (!R.empty())
            R += ", ";
        R += "'" + Halix::ReplaceAll(Name, "'", "''") + "'";
    }
    return R;
}

bool TQueue::IsBot() const
{
    // Only the first internal name is searched, case-sensitively, so "BOT_URF_5x5" and
    // "NIGHTMARE_BOT_5x5_RANK1" count as bot queues.
    return InternalName().find("BOT") != std::string::npos;
}

TQueue TQueue::ById(int32_t Id)
{
    for (const auto& Q : Queues())
        if (std::find(Q.Ids.begin(), Q.Ids.end(), Id) != Q.Ids.end())
            return Q;
    // Stored and matched by its internal name, so the same in every interface language.
    TQueue Unknown = Queues().front();
    // Replacing the ids keeps the asked id: ById(12345) gives Id() 12345 with the internal name
    // "UNKNOWN". ById(-1) finds the UNKNOWN entry itself.
    Unknown.Ids = {Id};
    return Unknown;
}

TQueue TQueue::ByInternalName(std::string_view Name)
{
    for (const auto& Q : Queues())
        for (const auto& N : Q.InternalNames)
            if (Halix::SameText(N, Name))
                return Q;
    // Text that matches no internal name is tried as a display name, so ByInternalName("ARAM 5v5")
    // also returns the ARAM queue.
    return ByExternalName(Name);
}

TQueue TQueue::ByExternalName(std::string_view Name)
{
    for (const auto& Q : Queues())
        if (Halix::SameText(Q.ExternalName, Name))
            return Q;
    // Id -2 is also what Id() gives for empty Ids. The text becomes both the internal and the
    // display name, so QueryString and IsBot still work on it.
    return TQueue{{-2}, {std::string(Name)}, std::string(Name), false, false};
}

std::string SeasonOf(int64_t TimeMs)
{
    // Integer division. TimeMs 1278972000000 gives C 12789720, which equals SeasonStarts[0], so
    // the loop stops at Index 1 and returns SEASON1. TimeMs 1278971999999 gives C 12789719, Index
    // 0 and PRESEASON1.
    const int64_t C = TimeMs / 100000;
    size_t Index = 0;
    while (Index < SeasonStarts.size() && C >= SeasonStarts[Index])
        ++Index;
    return SeasonInternalNames[Index];
}

std::optional<std::pair<int64_t, int64_t>> SeasonSpanMs(std::string_view Internal)
{
    for (size_t I = 0; I < SeasonInternalNames.size(); ++I)
        if (Internal == SeasonInternalNames[I]) {
            // Multiplying by 100000 turns a start back into its first millisecond, and each season
            // ends one millisecond before the next start. Position 0 has no lower bound and
            // position 15 no upper bound, so the spans cover every time SeasonOf accepts.
            const int64_t First = I == 0 ? INT64_MIN : SeasonStarts[I - 1] * 100000;
            const int64_t Last = I == SeasonStarts.size() ? INT64_MAX : SeasonStarts[I] * 100000 - 1;
            return std::pair{First, Last};
        }
    return std::nullopt;
}

std::string SeasonDisplayName(std::string_view Internal)
{
    for (size_t I = 0; I < SeasonInternalNames.size(); ++I)
        if (Internal == SeasonInternalNames[I])
            return SeasonDisplayNames[I];
    return std::string(Internal);
}

std::string SeasonInternalName(std::string_view Display)
{
    for (size_t I = 0; I < SeasonDisplayNames.size(); ++I)
        if (Display == SeasonDisplayNames[I])
            return SeasonInternalNames[I];
    return std::string(Display);
}

std::string SeasonName(int32_t Index)
{
    if (Index < FirstSeasonIndex || Index > LastSeasonIndex)
        return Halix::Translate("General.Unknown");
    // Index -4 maps to position 0 (PRESEASON1) and 11 to position 15 (SEASON2018).
    return SeasonInternalNames[static_cast<size_t>(Index - FirstSeasonIndex)];
}

int32_t CompareClientVersions(std::string_view A, std::string_view B)
{
    return Halix::CompareVersions(A, B, !A.empty() && A.front() == '1' ? 4 : 2);
}

} // namespace Qorva
