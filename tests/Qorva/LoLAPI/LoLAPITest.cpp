// The facade: which back-end is asked in which order, what it does around the back-ends'
// answers, and the path encoding of names. The back-ends here are recording stand-ins; the web
// API back-end against its stand-in server is in RiotAPIIntegrationTest.
#include "Qorva/LoLAPI/LoLAPI.h"

#include "Qorva/LoLAPI/RiotAPI.h"
#include "Qorva/Utils/StartupSteps.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Qorva::TLoLAPI;
using Qorva::TRequestType;

// Serves the listed regions (short codes) and every request type but the excluded ones; each
// call is recorded in the shared journal under the back-end's name and answers Result.
class TRecordingAPI : public Qorva::ILoLAPI {
  public:
    // Journal is held by reference and shared by every back-end of a test, so its entries show the
    // order of calls across back-ends. TearDown clears the registry before the fixture's FJournal
    // is destroyed.
    TRecordingAPI(std::string Name, std::set<std::string> Regions, std::vector<std::string>& Journal,
                  bool Result = true)
        : FName(std::move(Name)), FRegions(std::move(Regions)), FJournal(Journal), FResult(Result)
    {
    }
    // Request types for which SupportsRequestType answers false; when empty, every type is served.
    std::set<TRequestType> Excluded;
    std::vector<int64_t> GamesToList; // what RetrieveMatchList adds
    int32_t UserIndex = 0;            // what RetrieveMatch reports

    bool SupportsRequestType(TRequestType Type) const override { return !Excluded.contains(Type); }
    // Regions are compared by RiotNameOf(Server). In the first test an account on "EUW1" is served
    // by a back-end that lists "euw".
    bool SupportsServer(const Qorva::TServer& Server) const override
    {
        return FRegions.contains(Qorva::RiotNameOf(Server));
    }
    bool RetrieveSummonerInfoByName(Qorva::TSummoner& S) const override
    {
        FJournal.push_back(FName + " name " + S.Account.Name());
        if (FResult) {
            // The id is 1000 plus the length of the name, so "Ann" gets 1003, which the summoner
            // id test expects.
            S.Account.SetId(1000 + static_cast<int64_t>(S.Account.Name().size()));
            S.Account.AccountId = 77;
        }
        return FResult;
    }
    bool RetrieveLeagues(Qorva::TSummoner&) const override
    {
        FJournal.push_back(FName + " leagues");
        return FResult;
    }
    // Only ids not yet in the collection are added, so a game that several back-ends list keeps
    // the title of the first back-end that was asked.
    bool RetrieveMatchList(const Qorva::TAccount&, Qorva::TMatchCollection& Collection) const override
    {
        FJournal.push_back(FName + " list");
        for (const int64_t Id : GamesToList)
            if (!Collection.Contains(Id))
                Collection.Matches[Id].Title = FName;
        return true; // ignored by the facade: every back-end adds to the list
    }
    bool RetrieveMatch(Qorva::TMatch& Match, const Qorva::TMatchData&) const override
    {
        FJournal.push_back(FName + " match");
        if (!FResult)
            return false;
        Match.UserIndex = UserIndex;
        // Two participants with ids 1 and 2, and only the second one has a name. This lets the
        // tests see whether the facade fills in the user's name or keeps an existing one.
        Match.Participants.resize(2);
        Match.Participants[0].ParticipantId = 1;
        Match.Participants[1].ParticipantId = 2;
        Match.Participants[1].Name = "Named";
        return true;
    }
    // Copies "grade" from the grade JSON, or "" when it is missing, and then reports failure.
    bool RetrieveGrade(Qorva::TMatch& Match, const Halix::TJson& GradeData) const override
    {
        FJournal.push_back(FName + " grade");
        Match.Grade = GradeData.value("grade", "");
        return false; // the facade's match still succeeds
    }

  private:
    std::string FName;
    std::set<std::string> FRegions;
    std::vector<std::string>& FJournal;
    bool FResult;
};

class LoLAPITest : public ::testing::Test {
  protected:
    // The registry is static in TLoLAPI, so it is cleared after each test to keep back-ends from
    // leaking into the next one.
    void TearDown() override { TLoLAPI::ClearRegisteredAPIs(); }
    // The facade asks back-ends in the order they were registered, which the journal checks below
    // depend on.
    std::shared_ptr<TRecordingAPI> Register(std::string Name, std::set<std::string> Regions,
                                            bool Result = true)
    {
        auto API = std::make_shared<TRecordingAPI>(std::move(Name), std::move(Regions), FJournal, Result);
        TLoLAPI::RegisterAPI(API);
        return API;
    }
    std::vector<std::string> FJournal;
};

// Both back-ends serve euw and succeed, so only the one registered first is called.
TEST_F(LoLAPITest, TheFirstBackEndThatSucceedsAnswersAndLaterOnesAreNotAsked)
{
    Register("web", {"euw"});
    Register("client", {"euw", "sg"});
    Qorva::TSummoner S(Qorva::TAccount("Ann", "EUW1", 0)); // a platform id names the region too
    EXPECT_TRUE(TLoLAPI::RetrieveLeagues(S));
    EXPECT_EQ(FJournal, (std::vector<std::string>{"web leagues"}));
}

// For euw, web fails and client is asked next. sg is served only by client, so web is not called
// for it. That gives three journal entries.
TEST_F(LoLAPITest, AFailingBackEndHandsTheRequestOnAndARegionOnlyTheSecondServesSkipsTheFirst)
{
    Register("web", {"euw"}, false);
    Register("client", {"euw", "sg"});
    Qorva::TSummoner Euw(Qorva::TAccount("Ann", "euw", 0));
    EXPECT_TRUE(TLoLAPI::RetrieveLeagues(Euw));
    Qorva::TSummoner Garena(Qorva::TAccount("Bob", "sg", 0));
    EXPECT_TRUE(TLoLAPI::RetrieveLeagues(Garena));
    EXPECT_EQ(FJournal, (std::vector<std::string>{"web leagues", "client leagues", "client leagues"}));
}

// No back-end serves kr, and the sg back-end excludes spectator info, so both requests fail before
// any back-end is called.
TEST_F(LoLAPITest, NoBackEndForTheRegionOrTypeMeansFalseWithoutAnyCall)
{
    auto Client = Register("client", {"sg"});
    Client->Excluded = {TRequestType::SpectatorGameInfo};
    Qorva::TSummoner S(Qorva::TAccount("Ann", "kr", 0));
    EXPECT_FALSE(TLoLAPI::RetrieveLeagues(S));
    EXPECT_FALSE(TLoLAPI::SupportsServer("kr"));
    EXPECT_TRUE(TLoLAPI::SupportsServer("sg"));
    EXPECT_TRUE(TLoLAPI::Supports("sg", TRequestType::Leagues));
    EXPECT_FALSE(TLoLAPI::Supports("sg", TRequestType::SpectatorGameInfo));
    Qorva::TAccount Account("Ann", "sg", 5);
    Halix::TJson GameInfo; // unassigned: the facade hands back an empty object
    EXPECT_FALSE(TLoLAPI::RetrieveSpectatorGameInfo(Account, GameInfo));
    EXPECT_TRUE(GameInfo.is_object());
    EXPECT_TRUE(FJournal.empty());
}

// Web is asked first and lists 1 and 2; client then adds only 3. The call is expected to return
// false even though both back-ends return true and games were added.
TEST_F(LoLAPITest, TheMatchListAsksEveryBackEndAndEachGameIsListedOnce)
{
    auto Web = Register("web", {"euw"});
    Web->GamesToList = {1, 2};
    auto Client = Register("client", {"euw"});
    Client->GamesToList = {2, 3};
    Qorva::TMatchCollection Collection;
    EXPECT_FALSE(TLoLAPI::RetrieveMatchList(Qorva::TAccount("Ann", "euw", 1), Collection));
    EXPECT_EQ(FJournal, (std::vector<std::string>{"web list", "client list"}));
    ASSERT_EQ(Collection.Matches.size(), 3u);
    EXPECT_EQ(Collection.Matches[2].Title, "web");
    EXPECT_EQ(Collection.Matches[3].Title, "client");
}

TEST_F(LoLAPITest, AFoundMatchTakesTheReplaysFieldsTheUsersNameAndTheGrade)
{
    auto Web = Register("web", {"euw"});
    Web->UserIndex = 1;
    Qorva::TMatchData Data;
    Data.Account = Qorva::TAccount("Ann", "euw", 1);
    Data.Title = "Pentakill";
    Data.ReplayName = "ann-1.lrf";
    Data.Uploaded = true;
    Data.GradeData = {{"grade", "S+"}};
    // GameId comes from the argument and Title, ReplayName and Uploaded come from Data. The
    // participant whose id equals UserIndex 1 gets the account's name. RetrieveGrade receives
    // GradeData only after the match was found.
    const auto Match = TLoLAPI::RetrieveMatch(42, Data);
    ASSERT_TRUE(Match);
    EXPECT_EQ(Match->GameId, 42);
    EXPECT_EQ(Match->Title, "Pentakill");
    EXPECT_EQ(Match->ReplayName, "ann-1.lrf");
    EXPECT_TRUE(Match->Uploaded);
    EXPECT_EQ(Match->Participants[0].Name, "Ann");
    EXPECT_EQ(Match->Grade, "S+");
    EXPECT_EQ(FJournal, (std::vector<std::string>{"web match", "web grade"}));

    // The user's participant keeps a name the source gave; nobody else gets the user's name.
    Web->UserIndex = 2;
    // UserIndex 2 selects the participant with id 2, and its own name "Named" is kept rather than
    // replaced by "Ann".
    EXPECT_EQ(TLoLAPI::RetrieveMatch(42, Data)->Participants[1].Name, "Named");
    Web->UserIndex = 0;
    // UserIndex 0 matches no participant id, so nobody is given the user's name.
    EXPECT_EQ(TLoLAPI::RetrieveMatch(42, Data)->Participants[0].Name, "");
}

// The only back-end fails, so Match keeps its empty Title despite Data.Title.
TEST_F(LoLAPITest, AMatchNoBackEndFindsIsLeftAsItWas)
{
    Register("web", {"euw"}, false);
    Qorva::TMatch Match;
    Match.GameId = 42;
    Match.Server = "euw";
    Qorva::TMatchData Data;
    Data.Title = "Pentakill";
    EXPECT_FALSE(TLoLAPI::RetrieveMatch(Match, Data));
    EXPECT_EQ(Match.Title, "");
    EXPECT_EQ(FJournal, (std::vector<std::string>{"web match"})); // no grade for no match
}

// The lookup goes through RetrieveSummonerInfoByName. The facade copies 1003 and 77 back to the
// account and fires OnUpdate once for both fields.
TEST_F(LoLAPITest, SummonerIdLookupCopiesBothIdsBackAndNotifiesOnce)
{
    Register("web", {"euw"});
    Qorva::TAccount Account("Ann", "euw", 0);
    int Updates = 0;
    Account.OnUpdate = [&] { ++Updates; };
    EXPECT_TRUE(TLoLAPI::RetrieveSummonerId(Account));
    EXPECT_EQ(Account.Id(), 1003);
    EXPECT_EQ(Account.AccountId, 77);
    EXPECT_EQ(Updates, 1);
}

TEST_F(LoLAPITest, TheListLookupSkipsBotsAndStopsAtTheFirstFailure)
{
    Register("web", {"euw"});
    Qorva::TSummoner A(Qorva::TAccount("Ann", "euw", 0));
    Qorva::TSummoner Bot(Qorva::TAccount("Bot", "euw", 0));
    Bot.Bot = true;
    Qorva::TSummoner Korean(Qorva::TAccount("Kim", "kr", 0)); // nobody serves kr
    Qorva::TSummoner C(Qorva::TAccount("Cid", "euw", 0));
    // Bot is skipped without a call. No back-end serves Korean's kr, so that lookup fails and the
    // list stops there, before Cid is asked.
    EXPECT_FALSE(TLoLAPI::RetrieveSummonerInfoByName({&A, &Bot, &Korean, &C}));
    EXPECT_EQ(FJournal, (std::vector<std::string>{"web name Ann"}));
    FJournal.clear();
    // A bot and one account that is served: the only call is for Cid, and the result is true.
    EXPECT_TRUE(TLoLAPI::RetrieveSummonerInfoByName({&Bot, &C}));
    EXPECT_EQ(FJournal, (std::vector<std::string>{"web name Cid"}));
}

TEST_F(LoLAPITest, TheStartUpStepRegistersTheWebAPIFirstAndItsTeardownForgetsThem)
{
    const auto Step = Qorva::LoLAPIStep();
    EXPECT_EQ(Step.Name, "web API back-ends");
    // An empty string from Start means the step succeeded.
    EXPECT_EQ(Step.Start(), "");
    const auto APIs = TLoLAPI::RegisteredAPIs();
    ASSERT_FALSE(APIs.empty());
    // The first registered back-end must be a TRiotAPI, so it is asked before any other.
    EXPECT_NE(dynamic_cast<const Qorva::TRiotAPI*>(APIs.front().get()), nullptr);
    Step.Teardown();
    EXPECT_TRUE(TLoLAPI::RegisteredAPIs().empty());
}

TEST(LoLAPIEncode, NamesBecomePathSegments)
{
    struct TCase {
        const char* Name;
        const char* Encoded;
    };
    // Unreserved characters, and commas as well, pass through. A space becomes %20, the listed
    // punctuation becomes %XX, and non-ASCII text is encoded byte by byte from its UTF-8 form,
    // e.g. "ü" becomes %C3%BC.
    const TCase Cases[] = {
        {"I am TheKronnY", "I%20am%20TheKronnY"},
        {"a,b c", "a,b%20c"},
        {"x+y/z?&=#%", "x%2By%2Fz%3F%26%3D%23%25"},
        {"Dünya", "D%C3%BCnya"},
        {"Ωμέγα", "%CE%A9%CE%BC%CE%AD%CE%B3%CE%B1"},
        {"페이커", "%ED%8E%98%EC%9D%B4%EC%BB%A4"},
        {"a-b_c.d~e", "a-b_c.d~e"},
        {"", ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TLoLAPI::Encode(C.Name), C.Encoded) << C.Name;
}

} // namespace
