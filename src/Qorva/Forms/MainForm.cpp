#include "Qorva/Forms/MainForm.h"

#include "Qorva/Global.h"

#include <QLabel>
#include <QTimer>

namespace Qorva {

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent)
{
    setWindowTitle(QString::fromStdString(MainWindowTitle()));
    resize(1100, 700);
    setCentralWidget(new QLabel(this));
}

void TMainForm::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (FShown)
        return;
    FShown = true;
    // Posted: the window is on the screen before the rest of the start runs.
    QTimer::singleShot(0, this, [this] {
        if (FOnFirstShown)
            FOnFirstShown();
    });
}

} // namespace Qorva
