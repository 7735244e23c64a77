// End-of-game statistics from a stand-in spectator server on 127.0.0.1.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/AMF3.h"
#include "Halix/Utils/Base64.h"
#include "Qorva/LoLAPI/EOGAPI.h"
#include "Qorva/Utils/Deployment.h"
#include "TestSupport.h"
#include "fakes/FakeEndOfGame.h"
#include "fakes/FakeHttpServer.h"

#include <gtest/gtest.h>

using Qorva::TEOGAPI;
using Qorva::TMatch;
using Qorva::TMatchData;

namespace {

constexpr int64_t GameId = 4000000001; // beyond 32 bits, as game ids are

// Two players per team; the second blue player has an empty name and the damage the user's match
// data carries, and both teams carry an unknown statistic or "WIN", so the rules for dropping
// names are exercised.
Fakes::TEOGGame SampleGame()
{
    Fakes::TEOGGame G;
    G.GameId = GameId;
    G.GameLength = 1834;
    G.Team = {
        {"Blue One",
         100,
         4,
         14,
         "Annie",
         {{"LEVEL", 16}, {"CHAMPIONS_KILLED", 7}, {"TOTAL_DAMAGE_DEALT", 91000}}},
        {"",
         100,
         4,
         11,
         "MonkeyKing",
         {{"ITEM0", 3082}, {"TOTAL_DAMAGE_DEALT", 120500}, {"SOME_NEW_STAT", 5}}},
    };
    G.OtherTeam = {
        {"Red One", 200, 4, 7, "Galio", {{"WIN", 1}, {"NUM_DEATHS", 2}, {"TRUE_DAMAGE_TAKEN", 1234}}},
        {"Red Two", 200, 12, 4, "Olaf", {{"WIN", 1}, {"ASSISTS", 9}}},
    };
    return G;
}

// Each test gets its own server, log and directory.
class EOGAPITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Deployment settings are cleared first and last so the spectator address set here cannot
        // leak into other tests.
        Qorva::ClearDeploymentSettings();
        Halix::SetProgramLog(&FLog);
        // The handler reads FStatus and FAnswer at request time, so a test can change them after
        // Start and before calling RetrieveMatch.
        FServer.Get(Fakes::EndOfGamePath("EUW1", GameId),
                    [this](const Fakes::TRecordedRequest&, httplib::Response& Res) {
                        Res.status = FStatus;
                        Res.set_content(FAnswer, "text/plain");
                    });
        FServer.Start();
        // The deployment's spectator address for EUW points at the local port, so RetrieveMatch
        // asks this server for the match's region.
        Qorva::SetDeploymentValue("Spectator.EUW", "127.0.0.1:" + std::to_string(FServer.Port()));
        FMatch.GameId = GameId;
        FMatch.Server = "euw";
    }
    void TearDown() override
    {
        Halix::SetProgramLog(nullptr);
        Qorva::ClearDeploymentSettings();
    }
    std::string LogText() const
    {
        std::string Text;
        for (const auto& Line : FLog.Lines())
            Text += Line + "\n";
        return Text;
    }

    // Declared before FLog because members are built in declaration order and the log file is
    // created inside this directory.
    TestSupport::TTempDir FDir;
    Halix::TLogFile FLog{FDir.Path().string() + "/", "Test"};
    int FStatus = 200;
    // Starts as a well-formed answer for GameId; failure tests overwrite it.
    std::string FAnswer = Fakes::EndOfGameAnswer(SampleGame());
    // Last, so it stops (and waits for its handlers) before the answer it serves goes away.
    Fakes::TFakeHttpServer FServer;
    TMatch FMatch;
};

// The answer's JSON text as the decoder renders it, parsed.
Halix::TJson StatsOf(const Fakes::TEOGGame& Game)
{
    // Encodes the game, renders it as JSON text and parses it, so MatchFromStats can be fed
    // decoded statistics without any request.
    return *Halix::JsonParse(Halix::AMF3ToJson(Fakes::EndOfGameAMF3(Game)));
}

} // namespace

TEST_F(EOGAPITest, FillsTheMatchFromTheAnswer)
{
    TMatchData Data;
    // 120500 equals the second blue player's TOTAL_DAMAGE_DEALT, which is how the user is found in
    // the answer.
    Data.DamageDealt = 120500;
    Data.Account = Qorva::TAccount::Create("Me Myself", "euw", 77);
    const auto Before = Halix::NowUtc();
    ASSERT_TRUE(TEOGAPI::RetrieveMatch(FMatch, Data)) << LogText();

    const auto Requests = FServer.Requests();
    ASSERT_EQ(Requests.size(), 1u);
    // The platform id EUW1 comes from the match's server "euw", and the path ends in "/null".
    EXPECT_EQ(Requests[0].Path, "/observer-mode/rest/consumer/endOfGameStats/EUW1/4000000001/null");
    EXPECT_NE(LogText().find("ms (200):  http://127.0.0.1:" + std::to_string(FServer.Port()) +
                             "/observer-mode/rest/consumer/endOfGameStats/EUW1/4000000001/null"),
              std::string::npos)
        << LogText();

    EXPECT_EQ(FMatch.Duration, 1834);
    // Creation is set to now minus the game length: 1834 seconds back, compared in milliseconds
    // with five seconds of slack for the time the request took.
    EXPECT_NEAR(static_cast<double>((Before - FMatch.Creation).count()), 1834000.0, 5000.0);
    EXPECT_FALSE(FMatch.Season.empty());
    EXPECT_EQ(FMatch.WinningTeam, 2); // "WIN" on team 200's players
    // Participant ids follow answer order, blue team first, and champion names in the answer are
    // turned into keys.
    ASSERT_EQ(FMatch.Participants.size(), 4u);
    const struct {
        int32_t Id;
        int32_t Team;
        int32_t Spell2;
        int32_t Champion;
        const char* Name;
    } Expected[] = {{1, 100, 14, 1, "Blue One"},
                    {2, 100, 11, 62, "Me Myself"},
                    {3, 200, 7, 3, "Red One"},
                    {4, 200, 4, 2, "Red Two"}};
    for (size_t I = 0; I < 4; ++I) {
        const auto& P = FMatch.Participants[I];
        EXPECT_EQ(P.ParticipantId, Expected[I].Id);
        EXPECT_EQ(P.TeamId, Expected[I].Team);
        EXPECT_EQ(P.Spell2Id, Expected[I].Spell2);
        EXPECT_EQ(P.Champion.Key, Expected[I].Champion) << P.Champion.Name;
        EXPECT_EQ(P.Name, Expected[I].Name);
    }
    // The user is found by damage dealt and, unnamed in the answer, gets the account's name.
    EXPECT_EQ(FMatch.UserIndex, 2);
    // Upper-case codes are renamed to the statistics' own names, LEVEL becoming champLevel and
    // CHAMPIONS_KILLED kills.
    EXPECT_EQ(FMatch.Participants[0].Stats.dump(), R"({"champLevel":16,"kills":7,"totalDamageDealt":91000})");
    // Unknown names are dropped; "WIN" is no statistic.
    EXPECT_EQ(FMatch.Participants[1].Stats.dump(), R"({"item0":3082,"totalDamageDealt":120500})");
    EXPECT_EQ(FMatch.Participants[2].Stats.dump(), R"({"deaths":2,"trueDamageTaken":1234})");
}

TEST_F(EOGAPITest, UserRecognition)
{
    // Damage 91000 matches participant 1; with no damage, team 200 and champion key 2 find
    // position 4; the same champion on team 100 matches nobody and gives 0; a spectator gets 0
    // even when the damage matches; a nonzero UserId is taken as it is.
    const struct {
        const char* What;
        int32_t DamageDealt, TeamId, ChampId, UserId;
        bool Spectator;
        int32_t UserIndex;
    } Cases[] = {
        {"by damage dealt", 91000, 200, 2, 0, false, 1},
        {"by team and champion", 0, 200, 2, 0, false, 4},
        {"champion on the other team", 0, 100, 2, 0, false, 0},
        {"a spectator is nobody", 91000, 0, 0, 0, true, 0},
        {"a known position wins", 91000, 0, 0, 3, false, 3},
    };
    // One decoded document serves every case; only the match data changes.
    const auto Stats = StatsOf(SampleGame());
    for (const auto& C : Cases) {
        TMatch M;
        M.GameId = GameId;
        TMatchData Data;
        Data.DamageDealt = C.DamageDealt;
        Data.TeamId = C.TeamId;
        Data.ChampId = C.ChampId;
        Data.UserId = C.UserId;
        Data.Spectator = C.Spectator;
        ASSERT_TRUE(TEOGAPI::MatchFromStats(Stats, M, Data));
        EXPECT_EQ(M.UserIndex, C.UserIndex) << C.What;
    }
}

TEST_F(EOGAPITest, AnswerForAnotherGameLeavesTheMatchUntouched)
{
    // The path still matches, because the server answers whatever FAnswer holds, so only the game
    // id inside the answer can make RetrieveMatch refuse it.
    auto Other = SampleGame();
    Other.GameId = GameId + 1;
    FAnswer = Fakes::EndOfGameAnswer(Other);
    FMatch.Title = "kept";
    FMatch.WinningTeam = 0;
    // The mismatch must be caught before any field of the match is written, as the checks below
    // show.
    EXPECT_FALSE(TEOGAPI::RetrieveMatch(FMatch, TMatchData()));
    EXPECT_EQ(FMatch.Title, "kept");
    EXPECT_EQ(FMatch.WinningTeam, 0);
    EXPECT_TRUE(FMatch.Participants.empty());
    EXPECT_EQ(FMatch.Duration, 0);
}

TEST_F(EOGAPITest, FailuresGiveFalseAndOneLogLine)
{
    const struct {
        const char* What;
        int Status;
        std::string Answer;
        const char* Logged;
    } Cases[] = {
        {"not found", 404, "", "Error retrieving EOG stats: HTTP/1.1 404 Not Found"},
        {"not Base64", 200, "<html>maintenance</html>",
         "Error retrieving EOG stats: the answer is not Base64"},
        {"byte array in the value", 200, Halix::Base64Encode(std::string("\x0c\x03\x01", 3)),
         "Error retrieving EOG stats: AMF3: unsupported marker 12"},
        {"cut short", 200, Halix::Base64Encode(Fakes::EndOfGameAMF3(SampleGame()).substr(0, 300)),
         "Error retrieving EOG stats: AMF3: "},
        {"too large", 200, std::string(TEOGAPI::MaxAnswerBytes + 4, 'A'),
         "Error retrieving EOG stats: answer larger than"},
    };
    // Each case works on a copy of FMatch, so fields written by one failure cannot show up in the
    // next case.
    for (const auto& C : Cases) {
        FStatus = C.Status;
        FAnswer = C.Answer;
        TMatch M = FMatch;
        EXPECT_FALSE(TEOGAPI::RetrieveMatch(M, TMatchData())) << C.What;
        // The failure must be the last line logged; messages are matched by prefix, and a
        // cut-short answer only by "AMF3: ", since its exact wording depends on where the cut
        // falls.
        const auto Last = FLog.LastLines(1);
        ASSERT_EQ(Last.size(), 1u);
        EXPECT_NE(Last[0].find(C.Logged), std::string::npos) << C.What << "\n" << LogText();
        EXPECT_TRUE(M.Participants.empty());
    }
}
