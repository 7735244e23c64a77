// Role assignment: the 120 orders of the five roles in Heap's order, and how a team's roles
// follow from the champions' shares, the Smite spell and the best order.
#include "Qorva/Classes/Roles.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using Qorva::TSummoner;

// A player whose champion plays the roles with these shares (top, mid, jungle, AD carry, support).
TSummoner Player(std::array<int32_t, 5> Shares, int32_t Spell1 = 4, int32_t Spell2 = 14)
{
    TSummoner S;
    S.Champion.Roles = Shares;
    S.Champion.DefaultRole = Qorva::DefaultRoleOf(Shares);
    S.Spell1Id = Spell1;
    S.Spell2Id = Spell2;
    S.TeamId = 1;
    return S;
}

std::vector<int32_t> Assign(std::vector<TSummoner>& Team)
{
    std::vector<TSummoner*> Pointers;
    for (auto& S : Team)
        Pointers.push_back(&S);
    Qorva::AssignTeamRoles(Pointers);
    std::vector<int32_t> Roles;
    for (const auto& S : Team)
        Roles.push_back(S.Role);
    return Roles;
}

TEST(RolePermutations, HeapOrderOfAllOneHundredTwentyOrders)
{
    const auto& P = Qorva::RolePermutations();
    ASSERT_EQ(P.size(), 120U);
    EXPECT_EQ(std::set(P.begin(), P.end()).size(), 120U);
    // Heap's recursive form on (1 2 3 4 5): the first six orders permute the first three.
    const std::vector<Qorva::TRoleOrder> First = {{1, 2, 3, 4, 5}, {2, 1, 3, 4, 5}, {3, 1, 2, 4, 5},
                                                  {1, 3, 2, 4, 5}, {2, 3, 1, 4, 5}, {3, 2, 1, 4, 5},
                                                  {4, 2, 1, 3, 5}, {2, 4, 1, 3, 5}};
    for (size_t I = 0; I < First.size(); ++I)
        EXPECT_EQ(P[I], First[I]) << "permutation " << I;
    EXPECT_EQ(P.back(), (Qorva::TRoleOrder{5, 2, 3, 4, 1}));
}

TEST(AssignRoles, ClearCasesOfATeam)
{
    // Five specialists: each gets his role whatever the order of the team.
    std::vector<TSummoner> Team = {Player({0, 0, 0, 0, 100}), Player({100, 0, 0, 0, 0}),
                                   Player({0, 0, 0, 100, 0}), Player({0, 100, 0, 0, 0}),
                                   Player({0, 0, 100, 0, 0})};
    EXPECT_EQ(Assign(Team), (std::vector<int32_t>{5, 1, 4, 2, 3}));

    // The one Smite user jungles although his champion prefers top; the rest by their shares.
    Team = {Player({50, 30, 20, 0, 0}, 4, 11), Player({50, 50, 0, 0, 0}), Player({0, 60, 0, 40, 0}),
            Player({0, 0, 0, 70, 30}), Player({0, 0, 0, 20, 80})};
    EXPECT_EQ(Assign(Team), (std::vector<int32_t>{3, 1, 2, 4, 5}));
}

TEST(AssignRoles, TwoSmiteUsersAreAssignedByTheScores)
{
    // Both carry Smite; the first is a top laner by his shares, the second a jungler.
    std::vector<TSummoner> Team = {Player({70, 0, 30, 0, 0}, 11, 4), Player({30, 0, 70, 0, 0}, 4, 11),
                                   Player({0, 80, 20, 0, 0}), Player({0, 0, 0, 80, 20}),
                                   Player({0, 0, 0, 20, 80})};
    EXPECT_EQ(Assign(Team), (std::vector<int32_t>{1, 3, 2, 4, 5}));
}

TEST(AssignRoles, ACertainDefaultRoleIsKeptAgainstTheBestOrder)
{
    // The first plays mid in 95 percent of games. The best order alone would send him to
    // support (5 + 100 beats 95 + 0), since the second is an even surer mid player.
    std::vector<TSummoner> Team = {Player({0, 95, 0, 0, 5}), Player({0, 100, 0, 0, 0}),
                                   Player({0, 0, 100, 0, 0}), Player({0, 0, 0, 100, 0}),
                                   Player({100, 0, 0, 0, 0})};
    EXPECT_EQ(Assign(Team), (std::vector<int32_t>{2, 2, 3, 4, 1}));
}

TEST(AssignRoles, EqualScoresGoToTheFirstOrderAndZeroSharesToTheDefaultRole)
{
    // Two players equally good at top and mid: every order that gives them those two scores the
    // same; the first generated, (1 2 ...), wins.
    std::vector<TSummoner> Team = {Player({50, 50, 0, 0, 0}), Player({50, 50, 0, 0, 0}),
                                   Player({0, 0, 100, 0, 0}), Player({0, 0, 0, 100, 0}),
                                   Player({0, 0, 0, 0, 100})};
    EXPECT_EQ(Assign(Team), (std::vector<int32_t>{1, 2, 3, 4, 5}));

    // Three supports: two get roles they never play and fall back to their default role.
    Team = {Player({0, 0, 0, 0, 80}), Player({0, 0, 0, 0, 80}), Player({0, 0, 0, 0, 80})};
    for (int32_t Role : Assign(Team))
        EXPECT_EQ(Role, 5);
}

} // namespace
