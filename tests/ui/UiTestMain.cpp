// The UI tests run inside one offscreen QApplication with the Qt main loop installed.
#include "Halix/Components/QtMainLoop.h"
#include "Qorva/Forms/Screen.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    Qorva::SetOffscreenAnswered(true); // the tests answer every box they open
    Halix::TQtMainLoop Loop;
    Halix::SetMainLoop(&Loop);
    testing::InitGoogleTest(&argc, argv);
    const int Result = RUN_ALL_TESTS();
    Halix::SetMainLoop(nullptr);
    return Result;
}
