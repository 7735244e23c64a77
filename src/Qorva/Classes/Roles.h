#pragma once
// The players' roles for the statistics overlay: 1 top, 2 mid, 3 jungle, 4 AD carry, 5 support.
// A team's roles are guessed from each champion's share of games per role, the Smite spell and
// the best of all 120 orders of the five roles.
//
// Any thread: the permutation table is built once (thread-safe static) and read-only; the
// assignment works on the summoners it is given.
#include "Qorva/Classes/Summoner.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Qorva {

using TRoleOrder = std::array<int32_t, 5>;

inline constexpr int32_t RoleJungle = 3;
inline constexpr int32_t SmiteSpellId = 11;
// A champion this sure of its default role keeps it whatever the permutations say.
inline constexpr int32_t DefaultRoleCertainty = 90;

// The 120 orders of (1, 2, 3, 4, 5) in the order of Heap's algorithm (recursive form).
const std::vector<TRoleOrder>& RolePermutations();
// Builds the table ahead of its first use (start-up).
void InitializeRolePermutations();

// Sets Role of every summoner of one team, given in team order (index 1..5 of the team).
void AssignTeamRoles(const std::vector<TSummoner*>& Team);
// Both teams: the summoners of team 1, then of team 2, each in list order.
void AssignRoles(const std::vector<std::shared_ptr<TSummoner>>& Summoners);

} // namespace Qorva
