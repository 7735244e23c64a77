#pragma once
// The desktop program's side of playback: its messages as message boxes over the main window,
// and the folder chooser for the game's folder. Main thread.
#include "Qorva/Replays/Playback.h"

#include <QPointer>
#include <QWidget>

namespace Qorva {

class TPlaybackView final : public IPlaybackView {
  public:
    // The window the boxes and the chooser belong to (the main window once it exists).
    void SetParent(QWidget* Parent) { FParent = Parent; }

    void ShowErrorMessage(const std::string& Text) override;
    void ShowInfoMessage(const std::string& Text) override;
    std::optional<std::string> ChooseGameFolder() override;

  private:
    QPointer<QWidget> FParent;
};

} // namespace Qorva
