#include "Qorva/Classes/Roles.h"

#include <utility>

namespace Qorva {

namespace {

void Heap(size_t K, TRoleOrder& Order, std::vector<TRoleOrder>& Out)
{
    if (K == 1) {
        Out.push_back(Order);
        return;
    }
    for (size_t I = 0; I + 1 < K; ++I) {
        Heap(K - 1, Order, Out);
        std::swap(Order[K - 1], Order[K % 2 == 0 ? I : 0]);
    }
    Heap(K - 1, Order, Out);
}

int32_t Share(const TSummoner& Summoner, int32_t Role)
{
    return Role >= 1 && Role <= 5 ? Summoner.Champion.Roles[static_cast<size_t>(Role - 1)] : 0;
}

} // namespace

const std::vector<TRoleOrder>& RolePermutations()
{
    static const std::vector<TRoleOrder> Table = [] {
        std::vector<TRoleOrder> Out;
        Out.reserve(120);
        TRoleOrder Order{1, 2, 3, 4, 5};
        Heap(Order.size(), Order, Out);
        return Out;
    }();
    return Table;
}

void InitializeRolePermutations()
{
    (void)RolePermutations();
}

void AssignTeamRoles(const std::vector<TSummoner*>& Team)
{
    std::array<bool, 6> Taken{};
    for (TSummoner* Summoner : Team) {
        Summoner->Role = 0;
        const int32_t Default = Summoner->Champion.DefaultRole;
        if (Share(*Summoner, Default) >= DefaultRoleCertainty) {
            Summoner->Role = Default;
            Taken[static_cast<size_t>(Default)] = true;
        }
    }
    TSummoner* SmiteUser = nullptr;
    int32_t SmiteUsers = 0;
    for (TSummoner* Summoner : Team)
        if (Summoner->Spell1Id == SmiteSpellId || Summoner->Spell2Id == SmiteSpellId) {
            ++SmiteUsers;
            SmiteUser = Summoner;
        }
    if (SmiteUsers == 1) {
        SmiteUser->Role = RoleJungle;
        Taken[RoleJungle] = true;
    }

    std::vector<TSummoner*> Open;
    for (TSummoner* Summoner : Team)
        if (Summoner->Role == 0)
            Open.push_back(Summoner);
    const auto& Permutations = RolePermutations();
    size_t Best = 0;
    int64_t BestScore = -1;
    for (size_t P = 0; P < Permutations.size(); ++P) {
        int64_t Score = 0;
        for (size_t J = 0; J < Open.size() && J < 5; ++J) {
            const int32_t Role = Permutations[P][J];
            if (!Taken[static_cast<size_t>(Role)])
                Score += Share(*Open[J], Role);
        }
        if (Score > BestScore) { // strictly: the first of equal scores stays
            BestScore = Score;
            Best = P;
        }
    }
    for (size_t J = 0; J < Open.size() && J < 5; ++J)
        Open[J]->Role = Permutations[Best][J];
    for (TSummoner* Summoner : Team)
        if (Summoner->Role == 0 || Share(*Summoner, Summoner->Role) == 0)
            Summoner->Role = Summoner->Champion.DefaultRole;
}

void AssignRoles(const std::vector<std::shared_ptr<TSummoner>>& Summoners)
{
    for (int32_t TeamId = 1; TeamId <= 2; ++TeamId) {
        std::vector<TSummoner*> Team;
        for (const auto& Summoner : Summoners)
            if (Summoner && Summoner->TeamId == TeamId)
                Team.push_back(Summoner.get());
        AssignTeamRoles(Team);
    }
}

} // namespace Qorva
