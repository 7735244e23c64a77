#include "Qorva/Classes/DatabaseRows.h"

#include <gtest/gtest.h>

using namespace Qorva;
using Halix::TJson;

namespace {

// The row's value of Column; fails the test when the row has no such field.
TDbValue Field(const TRow& Row, const std::string& Column)
{
    for (const auto& [Name, Value] : Row.Fields)
        if (Name == Column)
            return Value;
    ADD_FAILURE() << Row.Table << " has no field " << Column;
    return {};
}

std::vector<std::string> Columns(const TRow& Row)
{
    std::vector<std::string> Names;
    for (const auto& [Name, Value] : Row.Fields)
        Names.push_back(Name);
    return Names;
}

} // namespace

TEST(DatabaseRows, EventKeysMapOntoTheEventColumns)
{
    TMatch M;
    M.GameId = 9;
    M.Server = "euw1";
    M.Events.push_back({3, 7, *Halix::JsonParse(R"({"EVENTTYPE": "CHAMPION_KILL", "timestamp": 1000,
        "assistingParticipantIds": [2, 5], "position": {"x": 100, "y": 200}, "TimeStamp": 1001,
        "monsterSubType": "FIRE", "gameId": 1, "region": "na", "wardType": null, "itemId": "3006",
        "pointCaptured": {"a": 1}})")});
    const std::vector<TRow> Rows = MatchRows(M, 1);
    ASSERT_EQ(Rows.size(), 2u);
    const TRow& E = Rows[1];
    EXPECT_EQ(E.Table, "event");
    // Key columns come from the record only; a column named twice (in any case) is set once, by
    // the last key; keys without a column are dropped.
    EXPECT_EQ(Columns(E), (std::vector<std::string>{"gameId", "region", "frameId", "eventId", "eventType",
                                                    "timeStamp", "assistingParticipants", "x", "y",
                                                    "wardType", "itemId", "pointCaptured"}));
    EXPECT_EQ(Field(E, "gameId"), TDbValue(int64_t(9)));
    EXPECT_EQ(Field(E, "region"), TDbValue(std::string("EUW")));
    EXPECT_EQ(Field(E, "frameId"), TDbValue(int64_t(3)));
    EXPECT_EQ(Field(E, "eventType"), TDbValue(std::string("CHAMPION_KILL")));
    EXPECT_EQ(Field(E, "timeStamp"), TDbValue(int64_t(1001)));
    EXPECT_EQ(Field(E, "assistingParticipants"), TDbValue(std::string("2,5")));
    EXPECT_EQ(Field(E, "x"), TDbValue(int64_t(100)));
    EXPECT_EQ(Field(E, "y"), TDbValue(int64_t(200)));
    EXPECT_EQ(Field(E, "wardType"), TDbValue());
    EXPECT_EQ(Field(E, "itemId"), TDbValue(std::string("3006")));
    EXPECT_EQ(Field(E, "pointCaptured"), TDbValue(std::string(R"({"a":1})")));
    EXPECT_TRUE(InsertStatement(E).Sql.starts_with(
        "INSERT INTO event (gameId, region, frameId, eventId, eventType, "))
        << InsertStatement(E).Sql;
    EXPECT_EQ(InsertStatement(E).Values.size(), E.Fields.size());
}

TEST(DatabaseRows, ParticipantStatisticsOfTheListOnly)
{
    EXPECT_EQ(ParticipantStatColumns().size(), 58u);
    EXPECT_EQ(ParticipantStatColumns().back(), "winner");
    EXPECT_EQ(EventColumns().size(), 22u);
    TMatch M;
    M.GameId = 1;
    M.Server = "na";
    TParticipant P;
    P.ParticipantId = 1;
    P.Stats = *Halix::JsonParse(R"({"firstBloodKill": true, "winner": false, "kills": 12, "participantId": 7,
        "KILLS": 3, "totalDamageDealt": 9007199254740993, "visionScore": 40})");
    P.ParticipantFrames = {{0, 0, 1, 2}};
    M.Participants = {P};
    const std::vector<TRow> Rows = MatchRows(M, 1);
    ASSERT_EQ(Rows.size(), 3u);
    EXPECT_EQ(Rows[1].Table, "participant");
    EXPECT_EQ(Field(Rows[1], "participantId"), TDbValue(int64_t(1)));
    EXPECT_EQ(Field(Rows[1], "firstBloodKill"), TDbValue(int64_t(1)));
    EXPECT_EQ(Field(Rows[1], "winner"), TDbValue(int64_t(0)));
    EXPECT_EQ(Field(Rows[1], "kills"), TDbValue(int64_t(12)));
    EXPECT_EQ(Field(Rows[1], "totalDamageDealt"), TDbValue(int64_t(9007199254740993)));
    EXPECT_EQ(Rows[1].Fields.size(), 9u + 4u); // visionScore, KILLS: not in the list
    EXPECT_EQ(Rows[2].Table, "participantFrame");
    EXPECT_EQ(Field(Rows[2], "x"), TDbValue(int64_t(1)));
}

TEST(DatabaseRows, DefaultTitleNumbers)
{
    const std::tuple<const char*, const char*, int64_t> Cases[] = {
        {"Spectator (3)", "Spectator", 3},   {"Spectator (10)", "Spectator", 10},
        {"Spectator (x)", "Spectator", 0},   {"Spectator ()", "Spectator", 0},
        {"Annie (2))", "Annie", 2},          {"Lee Sin (4)", "Lee Sin", 4},
        {"Spectator (-2)", "Spectator", -2}, {"Spectator (99999999999999999999)", "Spectator", 0},
    };
    for (const auto& [Title, Basic, Expected] : Cases)
        EXPECT_EQ(DefaultTitleNumber(Title, Basic), Expected) << Title;
}
