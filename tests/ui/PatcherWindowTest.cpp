// The patcher's window shows what the patcher tells it: its step, progress and error; the abort
// button and closing the window stop a running patch only when the user confirms.
#include "Qorva/Forms/PatcherWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qorva;

TEST(PatcherWindowTest, ShowsStepProgressAndTheErrorThatEndedThePatch)
{
    TLoLPatcherForm Form;
    Form.ShowPatcher("Older replay.\n\nOnly what differs is downloaded.");
    EXPECT_TRUE(Form.isVisible());
    EXPECT_TRUE(Form.ErrorLabel->isHidden());
    EXPECT_FALSE(Form.AbortButton->isHidden());
    Form.SetStep("Step 1/3 (Creating the replay client):");
    // A patch of several GB counts more kilobytes than the bar's int holds.
    Form.SetProgress(int64_t(3) << 31, int64_t(4) << 31, "75%");
    EXPECT_EQ(Form.StepLabel->text(), "Step 1/3 (Creating the replay client):");
    EXPECT_EQ(Form.ProgressBar->value() * 4, Form.ProgressBar->maximum() * 3);
    EXPECT_EQ(Form.ProgressLabel->text(), "75%");

    Form.ShowPatchError("Patch error: A file could not be downloaded, please try again later.");
    EXPECT_FALSE(Form.ErrorLabel->isHidden());
    EXPECT_TRUE(Form.AbortButton->isHidden());
    EXPECT_TRUE(Form.close()) << "a failed patch's window closes without a question";
}

TEST(PatcherWindowTest, ClosingARunningPatchAsksFirst)
{
    TLoLPatcherForm Form;
    Form.ShowPatcher("x");
    Form.SetAbortAnswer(false);
    EXPECT_FALSE(Form.close());
    EXPECT_TRUE(Form.isVisible());
    Form.SetAbortAnswer(true);
    EXPECT_TRUE(Form.close());
    EXPECT_FALSE(Form.isVisible());

    Form.ShowPatcher("x");
    Form.ClosePatcher();
    EXPECT_FALSE(Form.isVisible());
}
