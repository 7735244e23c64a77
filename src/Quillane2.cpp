// The desktop program: start-up composition, the message loop and the ordered shutdown.
#include "Halix/Components/QtMainLoop.h"
#include "Qorva/Forms/MainForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    Halix::TQtMainLoop MainLoop;
    Halix::SetMainLoop(&MainLoop);

    Qorva::TMainForm MainForm;
    MainForm.show();
    const int Result = QApplication::exec();

    Halix::SetMainLoop(nullptr);
    return Result;
}
