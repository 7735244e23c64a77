// The main window's first showing runs the rest of the start, once.
#include "Qorva/Forms/MainForm.h"

#include "ui/QtPump.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(MainForm, TheFirstShowingRunsTheRestOfTheStartOnceAfterTheWindowIsUp)
{
    Qorva::TMainForm Form;
    int Runs = 0;
    bool VisibleThen = false;
    Form.SetOnFirstShown([&] {
        ++Runs;
        VisibleThen = Form.isVisible();
    });
    const auto Pump = TestSupport::QtPump();
    Pump([] { return false; }, 20ms);
    EXPECT_EQ(Runs, 0) << "not before the window shows";

    Form.show();
    EXPECT_EQ(Runs, 0) << "after the show, not inside it";
    EXPECT_TRUE(Pump([&] { return Runs > 0; }, 2000ms));
    EXPECT_TRUE(VisibleThen);

    Form.hide();
    Form.show();
    Pump([] { return false; }, 50ms);
    EXPECT_EQ(Runs, 1);
}
