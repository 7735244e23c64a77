#include "MainThreadCases.h"
#include "Qorva/Forms/MainForm.h"
#include "ui/QtPump.h"

QUILLANE_MAIN_THREAD_CASES(QtMainLoopTest, TestSupport::QtPump())

TEST(MainFormTest, TitleShowsDisplayVersion)
{
    Qorva::TMainForm Form;
    EXPECT_EQ(Form.windowTitle().toStdString(), "Quillane2 (v2.9.0)");
}
