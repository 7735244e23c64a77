// The UI tests run inside one offscreen QApplication with the Qt main loop installed; with
// QUILLANE_UI_PLATFORM set (tests/ui/xvfb-session.sh sets "xcb") on that platform instead.
#include "Halix/Components/QtMainLoop.h"
#include "Qorva/Forms/Screen.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const QByteArray Platform = qgetenv("QUILLANE_UI_PLATFORM");
    qputenv("QT_QPA_PLATFORM", Platform.isEmpty() ? QByteArray("offscreen") : Platform);
    QApplication App(argc, argv);
    Qorva::SetOffscreenAnswered(true); // the tests answer every box they open
    Halix::TQtMainLoop Loop;
    Halix::SetMainLoop(&Loop);
    testing::InitGoogleTest(&argc, argv);
    const int Result = RUN_ALL_TESTS();
    Halix::SetMainLoop(nullptr);
    return Result;
}
