// Any JSON as a player's statistics and a timeline event of a match from the web: the rows and
// statements built from it never crash, never throw, and name only columns of the fixed lists.
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/DatabaseRows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    const Halix::TJson Doc = Halix::JsonParseObject(Input);
    Qorva::TMatch M;
    M.GameId = 1;
    M.Server = "euw";
    Qorva::TParticipant P;
    P.ParticipantId = 1;
    P.Stats = Halix::JsonObject(Doc, "stats");
    M.Participants.push_back(P);
    M.Events.push_back({0, 0, Halix::JsonObject(Doc, "event")});
    const auto Rows = Qorva::MatchRows(M, 1);
    const auto& Stats = Qorva::ParticipantStatColumns();
    const auto& Events = Qorva::EventColumns();
    for (const auto& Row : Rows) {
        (void)Qorva::InsertStatement(Row);
        for (size_t I = 0; I < Row.Fields.size(); ++I) {
            const std::string& Column = Row.Fields[I].first;
            // Past the fixed leading columns every name is one of the list's own strings.
            if (Row.Table == "participant" && I >= 9 &&
                std::find(Stats.begin(), Stats.end(), Column) == Stats.end())
                std::abort();
            if (Row.Table == "event" && I >= 4 &&
                std::find(Events.begin(), Events.end(), Column) == Events.end())
                std::abort();
        }
    }
    return 0;
}
