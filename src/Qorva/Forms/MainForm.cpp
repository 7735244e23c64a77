#include "Qorva/Forms/MainForm.h"

#include "Qorva/Global.h"

#include <QLabel>

namespace Qorva {

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent)
{
    setWindowTitle(QString::fromStdString(MainWindowTitle()));
    resize(1100, 700);
    setCentralWidget(new QLabel(this));
}

} // namespace Qorva
