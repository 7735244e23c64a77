/*
 * Drives the patcher dialog through the ILoLPatcherView calls: ShowPatcher opens it over the main
 * window, SetStep and SetProgress update it, and ShowPatchError or ClosePatcher end the run.
 * FRunning is set only between ShowPatcher and the end of a run. While it is set, closing the
 * window goes through the same abort question as the button, and a confirmed answer calls
 * TLoLPatcher::Abort.
 */
#include "Qorva/Forms/PatcherWindow.h"

#include "Halix/Utils/Localization.h"
#include "Qorva/Forms/Screen.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace Qorva {

namespace {

QString Text(const std::string& Value)
{
    return QString::fromStdString(Value);
}

} // namespace

TLoLPatcherForm::TLoLPatcherForm(QWidget* MainWindow) : QDialog(MainWindow), FMainWindow(MainWindow)
{
    setWindowTitle(Text(Halix::Translate("LoLPatcher.Title", "Qorva replay patcher")));
    DescriptionLabel = new QLabel(this);
    DescriptionLabel->setWordWrap(true);
    StepLabel = new QLabel(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);
    ProgressLabel = new QLabel("  0%", this);
    ErrorLabel = new QLabel(this);
    ErrorLabel->setWordWrap(true);
    ErrorLabel->setStyleSheet("color: #c00000;");
    ErrorLabel->hide();
    AbortButton = new QPushButton(Text(Halix::Translate("General.Abort", "Abort")), this);
    connect(AbortButton, &QPushButton::clicked, this, [this] { ConfirmAbort(); });

    auto* Progress = new QHBoxLayout;
    Progress->addWidget(ProgressBar, 1);
    Progress->addWidget(ProgressLabel);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(AbortButton);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(DescriptionLabel);
    Layout->addWidget(StepLabel);
    Layout->addLayout(Progress);
    Layout->addWidget(ErrorLabel);
    Layout->addStretch(1);
    Layout->addLayout(Buttons);
}

void TLoLPatcherForm::PlaceOverMainWindow()
{
    // 45 % of the main window's width, in the proportions of the 500 × 200 design, centred on it.
    const QRect Area = FMainWindow
                           ? FMainWindow->frameGeometry()
                           : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                               : QRect(0, 0, 1111, 600));
    // For example, a 1000-pixel main window gives 450 × 180, while a 600-pixel one gives 270,
    // raised to 360, so 360 × 144 unless the size hint needs more height.
    const int Width = std::max(Area.width() * 45 / 100, 360);
    const int Height = Width * 200 / 500;
    resize(Width, std::max(Height, sizeHint().height()));
    move(Area.center() - QPoint(width() / 2, height() / 2));
}

void TLoLPatcherForm::ShowPatcher(const std::string& Description)
{
    DescriptionLabel->setText(Text(Description));
    // Clears what a failed earlier run left behind: the error shown and the abort button hidden.
    ErrorLabel->hide();
    AbortButton->show();
    FRunning = true;
    PlaceOverMainWindow();
    show();
    raise();
}

void TLoLPatcherForm::SetStep(const std::string& Value)
{
    StepLabel->setText(Text(Value));
}

void TLoLPatcherForm::SetProgress(int64_t Position, int64_t Maximum, const std::string& Percent)
{
    // The bar counts in thousandths: kilobytes of a large patch do not fit its int range.
    const int64_t Max = std::max<int64_t>(Maximum, 1);
    ProgressBar->setRange(0, 1000);
    // A Maximum at or below zero counts as 1. For example, 512 of 2048 gives 250, and any
    // overshoot is clamped to 1000.
    ProgressBar->setValue(static_cast<int>(std::clamp<int64_t>(Position * 1000 / Max, 0, 1000)));
    ProgressLabel->setText(Text(Percent));
}

void TLoLPatcherForm::ShowPatchError(const std::string& Value)
{
    // Clearing FRunning lets the window close without asking; the error is shown even when the
    // dialog was hidden.
    FRunning = false;
    ErrorLabel->setText(Text(Value));
    ErrorLabel->show();
    AbortButton->hide();
    if (!isVisible()) {
        PlaceOverMainWindow();
        show();
    }
}

void TLoLPatcherForm::ClosePatcher()
{
    FRunning = false;
    hide();
}

bool TLoLPatcherForm::ConfirmAbort()
{
    // A stored test answer wins; without a screen Confirmed stays false, so the patch keeps
    // running.
    bool Confirmed = false;
    if (FAbortAnswer)
        Confirmed = *FAbortAnswer;
    else if (CanAskTheUser())
        Confirmed = QMessageBox::question(this, windowTitle(),
                                          Text(Halix::Translate("LoLPatcher.AbortConfirm",
                                                                "Abort patching the replay client?"))) ==
                    QMessageBox::Yes;
    if (!Confirmed)
        return false;
    // The dialog is only hidden, so a later ShowPatcher reuses it.
    TLoLPatcher::Abort();
    FRunning = false;
    hide();
    return true;
}

void TLoLPatcherForm::closeEvent(QCloseEvent* Event)
{
    // A declined abort ignores the event and keeps the window open.
    if (FRunning && !ConfirmAbort()) {
        Event->ignore();
        return;
    }
    Event->accept();
}

} // namespace Qorva
