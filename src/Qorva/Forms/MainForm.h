#pragma once
// The main window. Its pages, navigation and status area come with later work.
#include <QMainWindow>

#include <functional>

namespace Qorva {

class TMainForm final : public QMainWindow {
    Q_OBJECT
  public:
    explicit TMainForm(QWidget* Parent = nullptr);

    // Runs once, on the GUI thread, right after the window first showed: the rest of the start.
    void SetOnFirstShown(std::function<void()> Proc) { FOnFirstShown = std::move(Proc); }

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    std::function<void()> FOnFirstShown;
    bool FShown = false;
};

} // namespace Qorva
