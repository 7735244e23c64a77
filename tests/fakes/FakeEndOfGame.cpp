/*
 * Turns a TEOGGame into an EndOfGameStats object tree, encodes it with a single AMF 3 writer, and
 * wraps the Base64 text in CRLF lines for the answer body. Small helpers create basic values, and
 * Collection wraps every list in an externalizable ArrayCollection. Player fills in one
 * participant, deriving its filler numbers from a running index. Players threads that index
 * through both teams, so numbering continues from the other team into the team.
 */
#include "fakes/FakeEndOfGame.h"

#include "Halix/Utils/Base64.h"
#include "fakes/AMF3Writer.h"

namespace Fakes {

namespace {

using Halix::TAMFType;
using Halix::TAMFValuePtr;

TAMFValuePtr Number(double V)
{
    return std::make_unique<Halix::TAMFBasicValue>(TAMFType::AMF_DOUBLE, V);
}
TAMFValuePtr Int(int32_t V)
{
    return std::make_unique<Halix::TAMFBasicValue>(TAMFType::AMF_INTEGER, V);
}
TAMFValuePtr Text(std::string V)
{
    return std::make_unique<Halix::TAMFBasicValue>(TAMFType::AMF_STRING, std::move(V));
}
TAMFValuePtr Bool(bool V)
{
    // The marker itself carries the truth value.
    return std::make_unique<Halix::TAMFBasicValue>(V ? TAMFType::AMF_TRUE : TAMFType::AMF_FALSE, V);
}

std::unique_ptr<Halix::TAMFObjectValue> Object(std::string ClassName)
{
    auto O = std::make_unique<Halix::TAMFObjectValue>();
    O->Name = std::move(ClassName);
    return O;
}

// The externalizable array collection around a list.
TAMFValuePtr Collection(std::vector<TAMFValuePtr> Items)
{
    auto Array = std::make_unique<Halix::TAMFArrayValue>();
    Array->Value = std::move(Items);
    auto O = Object("flex.messaging.io.ArrayCollection");
    O->IsExtended = true;
    O->Values.emplace_back("arrayCollection", std::move(Array));
    return O;
}

// Index 2, for example, gives losses 102, profileIconId 502, userId 20000002 and wins 122.
TAMFValuePtr Player(const TEOGPlayer& P, int64_t GameId, int32_t Index)
{
    std::vector<TAMFValuePtr> Stats;
    for (const auto& [Name, Value] : P.Stats) {
        auto S = Object("stats.RawStatDTO");
        // The same name is used for both fields, so its second copy is sent as a string reference.
        S->Values.emplace_back("displayName", Text(Name));
        S->Values.emplace_back("statTypeName", Text(Name));
        S->Values.emplace_back("value", Number(Value));
        Stats.push_back(std::move(S));
    }
    // Every player has the same member names in the same order, so from the second player on its
    // traits go by reference.
    auto O = Object("statistics.PlayerParticipantStatsSummary");
    O->Values.emplace_back("botPlayer", Bool(false));
    O->Values.emplace_back("elo", Int(0));
    // A double holds game ids exactly up to 2^53.
    O->Values.emplace_back("gameId", Number(static_cast<double>(GameId)));
    O->Values.emplace_back("leaves", Number(0));
    O->Values.emplace_back("level", Number(30));
    O->Values.emplace_back("losses", Number(100 + Index));
    O->Values.emplace_back("profileIconId", Int(500 + Index));
    O->Values.emplace_back("skinName", Text(P.SkinName));
    O->Values.emplace_back("spell1Id", Number(P.Spell1Id));
    O->Values.emplace_back("spell2Id", Number(P.Spell2Id));
    O->Values.emplace_back("statistics", Collection(std::move(Stats)));
    O->Values.emplace_back("summonerName", Text(P.SummonerName));
    O->Values.emplace_back("teamId", Number(P.TeamId));
    O->Values.emplace_back("userId", Number(20000000 + Index));
    O->Values.emplace_back("wins", Number(120 + Index));
    return O;
}

TAMFValuePtr Players(const std::vector<TEOGPlayer>& List, int64_t GameId, int32_t& Index)
{
    std::vector<TAMFValuePtr> Items;
    for (const auto& P : List)
        Items.push_back(Player(P, GameId, Index++));
    return Collection(std::move(Items));
}

} // namespace

std::string EndOfGameAMF3(const TEOGGame& Game)
{
    int32_t Index = 0;
    auto O = Object("statistics.EndOfGameStats");
    O->Values.emplace_back("basePoints", Number(0));
    O->Values.emplace_back("difficulty",
                           Halix::TAMFValuePtr(new Halix::TAMFBasicValue(TAMFType::AMF_NULL, 0)));
    O->Values.emplace_back("gameId", Number(static_cast<double>(Game.GameId)));
    O->Values.emplace_back("gameLength", Number(Game.GameLength));
    O->Values.emplace_back("gameMode", Text("CLASSIC"));
    O->Values.emplace_back("gameType", Text("MATCHED_GAME"));
    O->Values.emplace_back("invalid", Bool(false));
    // The other team is built first, taking indexes 0 to n-1, and the team continues from n.
    O->Values.emplace_back("otherTeamPlayerParticipantStats", Players(Game.OtherTeam, Game.GameId, Index));
    O->Values.emplace_back("queueType", Text("NORMAL"));
    O->Values.emplace_back("ranked", Bool(false));
    O->Values.emplace_back("teamPlayerParticipantStats", Players(Game.Team, Game.GameId, Index));
    O->Values.emplace_back("timeUntilNextFirstWinBonus", Number(0));
    return EncodeAMF3(*O);
}

std::string EndOfGameAnswer(const TEOGGame& Game)
{
    const std::string Text = Halix::Base64Encode(EndOfGameAMF3(Game));
    std::string Lines;
    // Each line ends in CRLF, the last one included. For example, 100 characters become 76 plus
    // CRLF and 24 plus CRLF, and empty text gives an empty answer.
    for (size_t Pos = 0; Pos < Text.size(); Pos += 76)
        Lines += Text.substr(Pos, 76) + "\r\n";
    return Lines;
}

std::string EndOfGamePath(const std::string& Platform, int64_t GameId)
{
    // Always ends in the literal segment "/null".
    return "/observer-mode/rest/consumer/endOfGameStats/" + Platform + "/" + std::to_string(GameId) + "/null";
}

} // namespace Fakes
