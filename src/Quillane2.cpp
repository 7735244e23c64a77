// The desktop program: the start-up sequence (Qorva/Utils/Startup), the windows, the message
// loop and the ordered shutdown. What is not about windows lives in the core, so that the
// command line and the tests share it.
#include "Halix/Classes/LogFile.h"
#include "Halix/Components/QtMainLoop.h"
#include "Halix/Components/WindowCapture.h"
#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/TerminationSignals.h"
#include "Qorva/Classes/Notices.h"
#include "Qorva/Classes/Update.h"
#include "Qorva/Forms/AnalysisPages.h"
#include "Qorva/Forms/HubForm.h"
#include "Qorva/Forms/PatcherWindow.h"
#include "Qorva/Forms/PlaybackView.h"
#include "Qorva/Forms/Screen.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/ReplayRecorder.h"
#include "Qorva/Services/PingService.h"
#include "Qorva/Utils/ApplicationHost.h"
#include "Qorva/Utils/Startup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class TDesktopHost final : public Qorva::IApplicationHost {
  public:
    explicit TDesktopHost(Qorva::TStartup& Startup) : FStartup(Startup) {}
    void SetMainForm(Qorva::THubForm* Form) { FMainForm = Form; }

    void Terminate() override
    {
        // The termination handler runs before the loop ends, while the windows still exist; it
        // hides them (HideWindows) before it stops the services.
        FStartup.Terminate();
        QApplication::quit();
    }

    void HideWindows() override
    {
        if (FMainForm)
            FMainForm->hide();
        for (QWidget* Window : QApplication::topLevelWidgets())
            Window->hide();
    }

    void OpenArgument(const std::string& Argument) override
    {
        // Links go to the window's navigation; replay files are played.
        if (FMainForm)
            FMainForm->OpenArgument(Argument);
        else
            Qorva::OpenHandedArgument(Argument);
    }

    void ShowMessage(const std::string& Text) override
    {
        // Without a screen nobody could answer the box: it would block the program for good.
        if (!Qorva::CanAskTheUser()) {
            std::cerr << Qorva::ApplicationName << ": " << Text << std::endl;
            return;
        }
        QMessageBox::information(FMainForm, QString::fromUtf8(Qorva::ApplicationName),
                                 QString::fromStdString(Text));
    }

    void ShowError(const std::string& Text) override
    {
        std::cerr << Qorva::ApplicationName << ": " << Text << std::endl;
        if (Qorva::CanAskTheUser())
            QMessageBox::critical(FMainForm, QString::fromUtf8(Qorva::ApplicationName),
                                  QString::fromStdString(Text));
    }

    void OfferCrashReport(const std::string& Text, std::function<void(bool)> Done) override
    {
        // Not modal: the start goes on while the question waits for an answer.
        auto* Box =
            new QMessageBox(QMessageBox::Question, QString::fromUtf8(Qorva::ApplicationName),
                            QString::fromStdString(Text), QMessageBox::Yes | QMessageBox::No, FMainForm);
        Box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(Box, &QMessageBox::finished, Box,
                         [Done = std::move(Done)](int Result) { Done(Result == QMessageBox::Yes); });
        Box->open();
    }

  private:
    Qorva::TStartup& FStartup;
    Qorva::THubForm* FMainForm = nullptr;
};

// The recorder's screenshots: the game's window read from the X server (on the recorder's
// thread; the capture has its own connection). Run offscreen there is no screen to read.
class TGameWindowScreenshots final : public Qorva::IScreenshotSource {
  public:
    TGameWindowScreenshots()
        : FOffscreen(QGuiApplication::platformName() == QLatin1String("offscreen") ||
                     QGuiApplication::platformName() == QLatin1String("minimal"))
    {
    }

    std::string CaptureWindowJpeg(const Halix::TProcessInfo& Process, int32_t Quality) override
    {
        if (FOffscreen)
            return {};
        if (Process.Handle != 0)
            return Halix::CaptureWindowJpeg(Process.Handle, Quality);
        return Halix::CaptureProcessWindowJpeg(Process.ProcessId, Quality);
    }

  private:
    const bool FOffscreen;
};

bool IsBrowserSubProcess(int Argc, char** Argv)
{
    for (int I = 0; I < Argc; ++I)
        if (std::string(Argv[I]).find("--type=") != std::string::npos)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // A browser sub-process of our executable must leave no trace at all.
    if (IsBrowserSubProcess(argc, argv))
        return 0;
    // Answered before anything else: no window, no display, no lock, no log.
    if (const auto Answer = Qorva::CommandLineAnswer(std::vector<std::string>(argv, argv + argc))) {
        std::cout << *Answer << std::flush;
        return 0;
    }

    QApplication App(argc, argv);
    Halix::TQtMainLoop MainLoop;
    Halix::SetMainLoop(&MainLoop);

    Qorva::TStartup Startup;
    TDesktopHost Host(Startup);
    Qorva::SetApplicationHost(&Host);
    Qorva::TPlaybackView PlaybackView;
    Qorva::SetPlaybackView(&PlaybackView);
    TGameWindowScreenshots Screenshots;
    Qorva::SetScreenshotSource(&Screenshots);

    // SIGTERM, Ctrl+C and the session's end shut down in order, like closing the window; a
    // request during start-up is served as soon as the loop runs.
    Halix::WatchTerminationRequests([&Host] { Host.Terminate(); });

    Qorva::TStartupOptions Options;
    Options.Args.assign(argv, argv + argc);
    int Result = 0;
    if (Startup.Start(Options) && Qorva::ShouldRun()) {
        QObject::connect(&App, &QCoreApplication::aboutToQuit, [&Startup] { Startup.Terminate(); });

        auto MainForm = std::make_unique<Qorva::THubForm>();
        Host.SetMainForm(MainForm.get());
        Qorva::SetUpdateView(MainForm.get());
        Qorva::SetPingDisplay([Form = MainForm.get()](std::optional<int32_t> Ms) { Form->UpdatePing(Ms); });
        MainForm->SetOnReloadPing(Qorva::ReloadPing);
        Qorva::SetNoticeView(MainForm.get());
        PlaybackView.SetParent(MainForm.get());
        // The patcher shows its progress and errors in its window over the main window.
        auto PatcherForm = std::make_unique<Qorva::TLoLPatcherForm>(MainForm.get());
        Qorva::SetLoLPatcherView(PatcherForm.get());
        auto Analysis = std::make_unique<Qorva::TAnalysisPages>(*MainForm);
        MainForm->SetOnFirstShown([&Startup, Pages = Analysis.get()] {
            Halix::Log("Main window shown");
            Pages->InitializeFilter();
            Startup.FinishStart();
        });
        MainForm->show();
        Result = QApplication::exec();

        Analysis.reset();
        Qorva::SetLoLPatcherView(nullptr);
        PatcherForm.reset();
        Qorva::SetNoticeView(nullptr);
        Qorva::SetUpdateView(nullptr);
        Qorva::SetPingDisplay({});
        Host.SetMainForm(nullptr);
        MainForm.reset();
    }
    Halix::StopWatchingTerminationRequests();
    Startup.Shutdown();
    if (Result == 0)
        Result = Startup.ExitCode();

    // The recorders have stopped with the services.
    Qorva::SetScreenshotSource(nullptr);
    Qorva::SetPlaybackView(nullptr);
    Qorva::SetApplicationHost(nullptr);
    Halix::SetMainLoop(nullptr);
    return Result;
}
