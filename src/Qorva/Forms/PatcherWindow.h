#pragma once
// The replay-client patcher's window: description, "Step n/m (...)", a progress bar with its
// percentage, the error of a failed patch and the abort button (which asks first, as closing the
// window while a patch runs does). Main thread.
#include "Qorva/Replays/LoLPatcher.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Qorva {

class TLoLPatcherForm final : public QDialog, public ILoLPatcherView {
  public:
    explicit TLoLPatcherForm(QWidget* MainWindow = nullptr);

    void ShowPatcher(const std::string& Description) override;
    void SetStep(const std::string& Text) override;
    void SetProgress(int64_t Position, int64_t Maximum, const std::string& Percent) override;
    void ShowPatchError(const std::string& Text) override;
    void ClosePatcher() override;

    // For tests: the answer to the abort question instead of asking.
    void SetAbortAnswer(std::optional<bool> Answer) { FAbortAnswer = Answer; }
    QLabel* DescriptionLabel = nullptr;
    QLabel* StepLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* ProgressLabel = nullptr;
    QLabel* ErrorLabel = nullptr;
    QPushButton* AbortButton = nullptr;

  protected:
    void closeEvent(QCloseEvent* Event) override;

  private:
    // True when the user confirms the abort (then the patch is stopped).
    bool ConfirmAbort();
    void PlaceOverMainWindow();

    QPointer<QWidget> FMainWindow;
    bool FRunning = false;
    std::optional<bool> FAbortAnswer;
};

} // namespace Qorva
