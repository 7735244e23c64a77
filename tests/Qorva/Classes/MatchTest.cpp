#include "Qorva/Classes/Match.h"

#include <gtest/gtest.h>

using namespace Qorva;

TEST(Match, Outcome)
{
    struct TCase {
        int32_t UserIndex;
        int32_t WinningTeam;
        int32_t Expected;
    };
    const TCase Cases[] = {{0, 1, 3}, {1, 1, 1}, {1, 2, 2}, {2, 2, 1}, {2, 1, 2}, {5, 1, 3}};
    for (const auto& C : Cases) {
        TMatch M;
        M.UserIndex = C.UserIndex;
        M.WinningTeam = C.WinningTeam;
        M.Participants.resize(2);
        M.Participants[0].ParticipantId = 1;
        M.Participants[0].TeamId = 100;
        M.Participants[1].ParticipantId = 2;
        M.Participants[1].TeamId = 200;
        EXPECT_EQ(M.Outcome(), C.Expected) << C.UserIndex << "/" << C.WinningTeam;
    }
}
