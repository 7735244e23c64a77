/*
 * These tests cover TStartupSequence. Run starts the added steps in order and returns a failure
 * text, and it stops early on a failure or once initialization is skipped. Teardown then calls the
 * teardowns of the started steps in reverse order, and only once. A step's name is written to the
 * program log only when a log is set at the moment that step starts.
 */
#include "Qorva/Utils/StartupSteps.h"

#include "Halix/Classes/LogFile.h"
#include "Qorva/Global.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qorva;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class StartupStepsTest : public ::testing::Test {
  protected:
    // The skip flag and the program log are process-wide, so both are reset around every test.
    void SetUp() override { SetSkipInitialization(false); }
    void TearDown() override
    {
        Halix::SetProgramLog(nullptr);
        SetSkipInitialization(false);
    }
    // A step that records its start and teardown; Result is what its start returns.
    TStartupStep Step(const std::string& Name, std::function<std::string()> Result = {}, bool Teardown = true)
    {
        // A step built this way records its start and returns Result's text, or an empty string
        // when no Result is given.
        TStartupStep S{Name,
                       [this, Name, Result] {
                           Events.push_back("start " + Name);
                           return Result ? Result() : std::string();
                       },
                       {}};
        if (Teardown)
            S.Teardown = [this, Name] { Events.push_back("stop " + Name); };
        return S;
    }

    std::vector<std::string> Events;
    TestSupport::TTempDir Dir;
};

TEST_F(StartupStepsTest, StepsStartInOrderAndAreTornDownInReverseOnce)
{
    Halix::TLogFile Log((Dir / "").string(), "Test");
    TStartupSequence Steps;
    Steps.Add(Step("environment", [&] {
        // The log exists from this step on: the names of the later steps are logged.
        Halix::SetProgramLog(&Log);
        return std::string();
    }));
    // This step has no teardown, so the reverse pass skips it.
    Steps.Add(Step("tables", {}, false));
    Steps.Add(Step("game root"));

    EXPECT_EQ(Steps.Run(), "");
    Steps.Teardown();
    // The second Teardown adds no events, because each teardown runs only once.
    Steps.Teardown();
    EXPECT_THAT(Events, ElementsAre("start environment", "start tables", "start game root", "stop game root",
                                    "stop environment"));
    const std::string Text = TestSupport::ReadAll(Log.FileName());
    EXPECT_THAT(Text, Not(HasSubstr("Start-up step: environment")));
    EXPECT_LT(Text.find("Start-up step: tables"), Text.find("Start-up step: game root"));
    EXPECT_NE(Text.find("Start-up step: game root"), std::string::npos);
}

TEST_F(StartupStepsTest, AStepThatEndsTheStartStopsItAndIsStillTornDown)
{
    struct TCase {
        const char* Why;
        std::function<std::string()> Result;
        std::string Failure;
    };
    const TCase Cases[] = {
        {"failure", [] { return std::string("broken installation"); }, "broken installation"},
        {"handed over",
         [] {
             // Setting the skip flag ends the run as a handover would: no failure text, but no
             // later step.
             SetSkipInitialization(true);
             return std::string();
         },
         ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        Events.clear();
        SetSkipInitialization(false);
        TStartupSequence Steps;
        Steps.Add(Step("first"));
        Steps.Add(Step("second", Case.Result));
        Steps.Add(Step("third"));
        EXPECT_EQ(Steps.Run(), Case.Failure);
        Steps.Teardown();
        // The third step never starts, while the step that ended the run is still torn down along
        // with the first.
        EXPECT_THAT(Events, ElementsAre("start first", "start second", "stop second", "stop first"));
    }
}

} // namespace
