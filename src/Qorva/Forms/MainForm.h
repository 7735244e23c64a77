#pragma once
// The main window. Its pages, navigation and status area come with later work.
#include <QMainWindow>

namespace Qorva {

class TMainForm final : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* Parent = nullptr);
};

} // namespace Qorva
