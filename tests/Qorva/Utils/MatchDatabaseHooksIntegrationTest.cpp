// What start-up plugs into the match database: the facade's registered back-ends, the League
// client only while someone is logged in, and the maker's service (a stand-in on 127.0.0.1).
#include "Qorva/LoLAPI/LCUInfo.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "fakes/FakeReplayService.h"

#include <gtest/gtest.h>

namespace {

// Answers every match of its region with a fixed duration, counting the calls.
class TAnsweringAPI : public Qorva::ILoLAPI {
  public:
    mutable int Calls = 0;
    bool SupportsRequestType(Qorva::TRequestType) const override { return true; }
    bool SupportsServer(const Qorva::TServer& Server) const override
    {
        return Server == Qorva::TServer("euw");
    }
    bool RetrieveMatch(Qorva::TMatch& Match, const Qorva::TMatchData&) const override
    {
        ++Calls;
        Match.Duration = 1234;
        return true;
    }
};

class MatchDatabaseHooksTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Qorva::ClearDeploymentSettings();
        FService.Start();
        Qorva::SetDeploymentValue(Qorva::DeploymentKey::MakerServiceURL, FService.BaseUrl() + "/");
        Qorva::TLoLAPI::RegisterAPI(FAPI);
    }
    void TearDown() override
    {
        Qorva::TLoLAPI::ClearRegisteredAPIs();
        Qorva::SetLCUInfo({});
        Qorva::ClearDeploymentSettings();
    }
    Fakes::TFakeReplayService FService;
    std::shared_ptr<TAnsweringAPI> FAPI = std::make_shared<TAnsweringAPI>();
};

TEST_F(MatchDatabaseHooksTest, MatchesComeFromTheFacadeAndListsFromTheMakersService)
{
    const Qorva::TDatabaseHooks Hooks = Qorva::OutsideServiceHooks();
    ASSERT_TRUE(Hooks.RetrieveMatch && Hooks.GetVersions && Hooks.GetItems && Hooks.AvailableGrades);

    Qorva::TMatch Match;
    Match.GameId = 7;
    Match.Server = "euw";
    EXPECT_TRUE(Hooks.RetrieveMatch(Match, {}));
    EXPECT_EQ(Match.Duration, 1234);
    Match.Server = "kr"; // no back-end serves it
    EXPECT_FALSE(Hooks.RetrieveMatch(Match, {}));
    EXPECT_EQ(FAPI->Calls, 1);

    EXPECT_TRUE(Hooks.GetVersions().is_array());
    EXPECT_FALSE(Hooks.GetVersions().empty());
    EXPECT_TRUE(Hooks.GetItems().contains("data"));
}

TEST_F(MatchDatabaseHooksTest, GradesAreAskedOnlyWhileSomeoneIsLoggedInToTheClient)
{
    const Qorva::TDatabaseHooks Hooks = Qorva::OutsideServiceHooks();
    EXPECT_FALSE(Hooks.AvailableGrades().has_value()); // no client
    Qorva::UpdateLCUInfo([](Qorva::TLCUInfo& Info) { Info.ClientRunning = true; });
    EXPECT_FALSE(Hooks.AvailableGrades().has_value()); // nobody logged in
}

} // namespace
