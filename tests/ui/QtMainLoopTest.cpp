#include "MainThreadCases.h"
#include "Qorva/Forms/MainForm.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {
MainThreadCases::TPump QtPump()
{
    return [](const std::function<bool()>& Until, std::chrono::milliseconds MaxWait) {
        QElapsedTimer Clock;
        Clock.start();
        while (!Until() && Clock.elapsed() < MaxWait.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return Until();
    };
}
} // namespace

QUILLANE_MAIN_THREAD_CASES(QtMainLoopTest, QtPump())

TEST(MainFormTest, TitleShowsDisplayVersion)
{
    Qorva::TMainForm Form;
    EXPECT_EQ(Form.windowTitle().toStdString(), "Quillane2 (v2.9.0)");
}
