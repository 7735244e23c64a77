// The desktop program's playback view: its messages are boxes that show the core's text, and the
// folder chooser hands back the folder the user picked, or nothing when the user cancels.
#include "Qorva/Forms/PlaybackView.h"

#include "TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace Qorva;

namespace {

// Acts on the next modal window as soon as it shows (the calls below wait in its loop).
void OnNextModal(std::function<void(QWidget*)> Act)
{
    auto* Timer = new QTimer;
    Timer->setInterval(10);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Act] {
        if (QWidget* Modal = QApplication::activeModalWidget()) {
            Timer->stop();
            Timer->deleteLater();
            Act(Modal);
        }
    });
    Timer->start();
}

} // namespace

TEST(PlaybackViewTest, MessagesAreBoxesWithTheCoresText)
{
    TPlaybackView View;
    struct TCase {
        std::function<void(const std::string&)> Show;
        QMessageBox::Icon Icon;
    };
    const TCase Cases[] = {
        {[&](const std::string& T) { View.ShowErrorMessage(T); }, QMessageBox::Critical},
        {[&](const std::string& T) { View.ShowInfoMessage(T); }, QMessageBox::Information},
    };
    for (const auto& Case : Cases) {
        QString Text;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        OnNextModal([&](QWidget* Modal) {
            if (auto* Box = qobject_cast<QMessageBox*>(Modal)) {
                Text = Box->text();
                Icon = Box->icon();
            }
            Modal->close();
        });
        Case.Show("The game cannot be started: Wine (\"wine\") was not found.");
        EXPECT_EQ(Text.toStdString(), "The game cannot be started: Wine (\"wine\") was not found.");
        EXPECT_EQ(Icon, Case.Icon);
    }
}

TEST(PlaybackViewTest, FolderChooserGivesThePickedFolderOrNothing)
{
    TestSupport::TTempDir Dir;
    const std::filesystem::path Game = Dir / "League of Legends";
    std::filesystem::create_directories(Game);
    TPlaybackView View;

    OnNextModal([&](QWidget* Modal) {
        auto* Dialog = qobject_cast<QFileDialog*>(Modal);
        ASSERT_NE(Dialog, nullptr);
        Dialog->setDirectory(QString::fromStdString(Dir.Path().string()));
        Dialog->selectFile(QString::fromStdString(Game.string()));
        static_cast<QDialog*>(Dialog)->accept(); // the dialog's own accept, as its button calls it
    });
    const auto Picked = View.ChooseGameFolder();
    ASSERT_TRUE(Picked.has_value());
    EXPECT_EQ(std::filesystem::path(*Picked), Game);

    OnNextModal([](QWidget* Modal) {
        if (auto* Dialog = qobject_cast<QFileDialog*>(Modal))
            Dialog->reject();
    });
    EXPECT_EQ(View.ChooseGameFolder(), std::nullopt);
}
