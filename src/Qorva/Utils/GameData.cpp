#include "Qorva/Utils/GameData.h"

#include "Qorva/Classes/Champion.h"

namespace Qorva {

using Halix::TJson;

TJson ConvertGamePlayers(const TJson& GameData)
{
    TJson Players = TJson::array();
    if (!GameData.is_object())
        return Players;
    if (Halix::JsonExists(GameData, "gameLength")) {
        for (const auto& P : Halix::JsonArray(GameData, "participants"))
            Players.push_back({{"summoner", Halix::JsonStr(P, "summonerName")},
                               {"championId", Halix::JsonInt(P, "championId")},
                               {"team", Halix::JsonInt(P, "teamId", 100) / 100}});
        return Players;
    }
    if (!Halix::JsonExists(GameData, "success") && !Halix::JsonExists(GameData, "data._success"))
        return Players;
    const std::string Suffix = Halix::JsonBool(GameData, "success") ? ".array" : "";
    const TJson Selections = Halix::JsonArray(GameData, "data.game.playerChampionSelections" + Suffix);
    int32_t Team = 1;
    for (const char* List : {"teamOne", "teamTwo"}) {
        for (const auto& Member : Halix::JsonArray(GameData, std::string("data.game.") + List + Suffix)) {
            const std::string Internal = Halix::JsonStr(Member, "summonerInternalName");
            int32_t ChampionId = 0;
            for (const auto& S : Selections)
                if (Halix::JsonStr(S, "summonerInternalName") == Internal) {
                    ChampionId = Halix::JsonInt(S, "championId");
                    break;
                }
            Players.push_back({{"summoner", Halix::JsonStr(Member, "summonerName")},
                               {"champion", InternalName(ChampionByKey(ChampionId))},
                               {"team", Team}});
        }
        ++Team;
    }
    return Players;
}

} // namespace Qorva
