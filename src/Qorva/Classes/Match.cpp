#include "Qorva/Classes/Match.h"

namespace Qorva {

int32_t TMatch::Outcome() const
{
    if (UserIndex == 0)
        return 3;
    for (const auto& P : Participants)
        if (P.ParticipantId == UserIndex)
            return P.TeamId / 100 == WinningTeam ? 1 : 2;
    return 3;
}

} // namespace Qorva
