// The main window: first show, sections and their menu, arrow keys, notices kept away for good,
// the geometry rules, links (typed and handed over by a second start), the close question, the
// update banner and the command box.
#include "Qorva/Forms/HubForm.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Components/NavigationMenu.h"
#include "Halix/Components/Slide.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/SingleInstance.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/ReplayRecorder.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "TestSupport.h"
#include "ui/QtPump.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using Qorva::THubForm;
using Qorva::THubSection;

namespace {

// The constructor loads the region table and language 0. The destructor loads language 0 again, so
// translation changes made in a test do not leak into the next one.
class HubFormTest : public testing::Test {
  protected:
    // FSettings can use FDir in this initializer because FDir is declared before it.
    HubFormTest() : FSettings((FDir / "settings.ini").string())
    {
        Qorva::LoadRegionTable();
        Halix::LoadLanguage(0);
    }
    ~HubFormTest() override { Halix::LoadLanguage(0); }

    Halix::TIniFile& Store() { return FSettings.Store(); }
    static void Click(QWidget* Widget)
    {
        // The click point is the horizontal centre and 10 px down. That is inside a menu group's
        // 45 px header even while the group is open.
        const QPointF At(Widget->width() / 2.0, 10);
        QMouseEvent Press(QEvent::MouseButtonPress, At, Widget->mapToGlobal(At), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent Release(QEvent::MouseButtonRelease, At, Widget->mapToGlobal(At), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers synchronously, so a click's effects can be checked on the very next
        // line.
        QApplication::sendEvent(Widget, &Press);
        QApplication::sendEvent(Widget, &Release);
    }
    static void PressKey(QWidget* Target, Qt::Key Key)
    {
        QKeyEvent Event(QEvent::KeyPress, Key, Qt::NoModifier);
        QApplication::sendEvent(Target, &Event);
    }
    // Registers the callback before showing. Returns false if the first-shown callback has not run
    // within 5 s.
    static bool ShowAndWait(THubForm& Form)
    {
        bool Shown = false;
        Form.SetOnFirstShown([&Shown] { Shown = true; });
        Form.show();
        return TestSupport::QtPump()([&] { return Shown; }, 5000ms);
    }
    // The picture after the slides: sections, menu panel and groups where they end.
    static bool SlidesEnd(const THubForm& Form)
    {
        // Waits until no section, menu or group slide is running, so positions and sizes are
        // final.
        return TestSupport::QtPump()([&] { return !Form.Sliding(); }, 5000ms);
    }

    TestSupport::TTempDir FDir;
    Qorva::TScopedSettings FSettings;
};

TEST_F(HubFormTest, TheFirstShowingRunsTheRestOfTheStartOnceAfterTheWindowIsUp)
{
    THubForm Form;
    EXPECT_EQ(Form.windowTitle().toStdString(), std::string("Quillane2 (v") + Qorva::DisplayVersion + ")");
    int Runs = 0;
    bool VisibleThen = false;
    Form.SetOnFirstShown([&] {
        ++Runs;
        VisibleThen = Form.isVisible();
    });
    const auto Pump = TestSupport::QtPump();
    // Runs events for 20 ms without showing, to prove nothing is started before the first show.
    Pump([] { return false; }, 20ms);
    EXPECT_EQ(Runs, 0) << "not before the window shows";
    EXPECT_FALSE(Form.ApplicationRunning());

    Form.show();
    // show() returns before the callback runs. It comes from the event loop afterwards, when the
    // window is already visible.
    EXPECT_EQ(Runs, 0) << "after the show, not inside it";
    EXPECT_TRUE(Pump([&] { return Runs > 0; }, 2000ms));
    EXPECT_TRUE(VisibleThen);
    EXPECT_TRUE(Form.ApplicationRunning());
    EXPECT_EQ(Form.ActiveSection(), THubSection::Home);

    Form.hide();
    Form.show();
    Pump([] { return false; }, 50ms);
    // A later hide and show does not run the start again.
    EXPECT_EQ(Runs, 1);
}

TEST_F(HubFormTest, OnlySectionsWithPagesAreInTheMenuAndTheMenuAndTheArrowKeysMoveBetweenThem)
{
    THubForm Form;
    auto* Menu = Form.Menu();
    auto VisibleGroups = [&] {
        std::vector<std::string> Captions;
        for (auto* Item : Menu->Items())
            if (!Item->isHidden())
                Captions.push_back(Item->Caption().toStdString());
        return Captions;
    };
    // Before any AddSection, only Home has a page, so only its group is visible.
    EXPECT_EQ(VisibleGroups(), std::vector<std::string>{"Home"});

    // A section page holding a line edit, used below to check that a text field keeps its arrow
    // keys.
    auto* Filter = new QWidget;
    auto* Field = new QLineEdit(Filter);
    new QVBoxLayout(Filter);
    Filter->layout()->addWidget(Field);
    Form.AddSection(THubSection::GameList, new QLabel("list"));
    Form.AddSection(THubSection::GameFilter, Filter);
    Form.AddSection(THubSection::Credits, new QLabel("credits"));
    // A group becomes visible once one of its sections has a page. Charts has none, so its entry
    // stays hidden inside the visible group.
    EXPECT_EQ(VisibleGroups(), (std::vector<std::string>{"Home", "Replays + Statistics", "Misc"}));
    EXPECT_EQ(Menu->SubItemOf(static_cast<int>(THubSection::Charts))->isHidden(), true);
    ASSERT_TRUE(ShowAndWait(Form));

    // The menu: its toggle opens it; an entry shows its section and becomes the active one.
    Form.SetMenuVisible(true);
    EXPECT_TRUE(Form.MenuVisible());
    auto* GameListEntry = Menu->SubItemOf(static_cast<int>(THubSection::GameList));
    ASSERT_NE(GameListEntry, nullptr);
    EXPECT_EQ(GameListEntry->Title().toStdString(), "Game list");
    Click(GameListEntry);
    EXPECT_EQ(Form.ActiveSection(), THubSection::GameList);
    EXPECT_TRUE(GameListEntry->Active());
    EXPECT_TRUE(GameListEntry->MenuItem()->Active());
    ASSERT_TRUE(SlidesEnd(Form));
    // 45 px for the header plus 45 per visible entry. GameList and GameFilter are visible and
    // Charts is not: 45 + 90 = 135.
    EXPECT_EQ(GameListEntry->MenuItem()->height(), 45 + 2 * 45) << "open group: its two visible entries";
    auto* CreditsEntry = Menu->SubItemOf(static_cast<int>(THubSection::Credits));
    Click(CreditsEntry);
    EXPECT_EQ(Form.ActiveSection(), THubSection::Credits);
    EXPECT_FALSE(GameListEntry->Active());
    EXPECT_FALSE(GameListEntry->MenuItem()->Active());
    ASSERT_TRUE(SlidesEnd(Form));
    // The group collapses to its header once a section outside it is active.
    EXPECT_EQ(GameListEntry->MenuItem()->height(), 45);
    Click(Menu->Items()[0]); // Home
    EXPECT_EQ(Form.ActiveSection(), THubSection::Home);
    EXPECT_FALSE(CreditsEntry->Active());
    // A click outside the menu closes it.
    Click(Form.SectionPage(THubSection::Home));
    EXPECT_FALSE(Form.MenuVisible());
    // So does the pointer moving into the left half of the area left of the menu, but not the
    // right half of it, and not a pointer outside the window.
    Form.SetMenuVisible(true);
    QWidget* Central = Form.centralWidget();
    // MenuLeft is the menu's left edge in central coordinates, and the boundary is half of it.
    // With a width of 1000 and a menu of 300, MenuLeft is 700: x 355 keeps the menu, x 345 closes
    // it.
    const int MenuLeft = Central->width() - Halix::TNavigationMenu::MenuWidth;
    Form.CheckMenuPointer(Central->mapToGlobal(QPoint(MenuLeft / 2 + 5, 100)));
    EXPECT_TRUE(Form.MenuVisible());
    // A point left of the window, at x -20, is ignored.
    Form.CheckMenuPointer(Central->mapToGlobal(QPoint(-20, 100)));
    EXPECT_TRUE(Form.MenuVisible());
    Form.CheckMenuPointer(Central->mapToGlobal(QPoint(MenuLeft / 2 - 5, 100)));
    EXPECT_FALSE(Form.MenuVisible());

    // The arrow keys step over the sections without a page, and stop at both ends.
    QApplication::setActiveWindow(&Form);
    Form.setFocus();
    // Left from Home stays on Home. Right passes over Charts, which has no page, and stops at
    // Credits. Left then goes back to GameFilter.
    const std::vector<std::pair<Qt::Key, THubSection>> Steps = {
        {Qt::Key_Left, THubSection::Home},        {Qt::Key_Right, THubSection::GameList},
        {Qt::Key_Right, THubSection::GameFilter}, {Qt::Key_Right, THubSection::Credits},
        {Qt::Key_Right, THubSection::Credits},    {Qt::Key_Left, THubSection::GameFilter},
    };
    for (const auto& [Key, Expected] : Steps) {
        // Sent to the focused widget when there is one, as a real key press would be.
        PressKey(QApplication::focusWidget() ? QApplication::focusWidget() : &Form, Key);
        EXPECT_EQ(Form.ActiveSection(), Expected);
    }
    // A text field keeps its arrow keys.
    Field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Field);
    Field->setText("abc");
    PressKey(Field, Qt::Key_Left);
    EXPECT_EQ(Form.ActiveSection(), THubSection::GameFilter);
    // The cursor moved from 3 to 2: the line edit consumed Left and the section did not change.
    EXPECT_EQ(Field->cursorPosition(), 2);
}

// Slides five times slower than the program's, so that the picture can be caught on its way.
class TSlowSlides {
  public:
    // The factor is global to every slide. The destructor puts it back to 1, and copying is
    // deleted so the reset happens once.
    TSlowSlides() { Halix::TSlide::SetTimeFactor(5); }
    ~TSlowSlides() { Halix::TSlide::SetTimeFactor(1); }
    TSlowSlides(const TSlowSlides&) = delete;
    TSlowSlides& operator=(const TSlowSlides&) = delete;
};

TEST_F(HubFormTest, SectionsMenuAndGroupsSlideWhileTheirStateChangesAtOnceAndEndInPlace)
{
    TSlowSlides Slow;
    THubForm Form;
    Form.AddSection(THubSection::GameList, new QLabel("list"));
    Form.AddSection(THubSection::GameFilter, new QLabel("filter"));
    ASSERT_TRUE(ShowAndWait(Form));
    QWidget* Central = Form.centralWidget();
    // The pointer where the open menu's check leaves it open.
    QCursor::setPos(Central->mapToGlobal(QPoint(Central->width() - 10, 120)));
    const auto Pump = TestSupport::QtPump();
    auto Left = [&](THubSection Section) {
        return Form.SectionPage(Section)->mapTo(Central, QPoint(0, 0)).x();
    };
    const int Width = Central->width();
    EXPECT_EQ(Left(THubSection::Home), 0);
    // Sections lie in a row one window width apart; GameList's place is four widths right of Home.
    EXPECT_EQ(Left(THubSection::GameList), 4 * Width) << "the sections lie side by side";

    // A section is chosen at once; the picture follows.
    Form.ActivateSection(THubSection::GameList);
    EXPECT_EQ(Form.ActiveSection(), THubSection::GameList);
    EXPECT_TRUE(Form.Sliding());
    EXPECT_EQ(Left(THubSection::GameList), 4 * Width);
    // Both pages are visible while the picture slides between them.
    EXPECT_TRUE(Form.SectionPage(THubSection::Home)->isVisible()) << "the page being left";
    EXPECT_TRUE(Form.SectionPage(THubSection::GameList)->isVisible());
    // Waits until the slide has moved at least one width, to catch GameList on its way.
    ASSERT_TRUE(Pump([&] { return Left(THubSection::GameList) < 3 * Width; }, 5000ms));
    const int OnTheWay = Left(THubSection::GameList);
    EXPECT_GT(OnTheWay, 0);
    // A key faster than the slide: the next section takes over from where the picture is.
    Form.Navigate(1);
    EXPECT_EQ(Form.ActiveSection(), THubSection::GameFilter);
    EXPECT_EQ(Left(THubSection::GameList), OnTheWay);
    // A resize during the slide: it still ends on the section, at the new size.
    Form.resize(640, 400);
    ASSERT_TRUE(SlidesEnd(Form));
    QWidget* Filter = Form.SectionPage(THubSection::GameFilter);
    EXPECT_EQ(Filter->mapTo(Central, QPoint(0, 0)), QPoint(0, 52));
    // The page keeps the full width and loses 52 px above and 90 px below: 400 - 52 - 90 = 258.
    EXPECT_EQ(Filter->size(), QSize(640, 400 - 52 - 90));
    EXPECT_TRUE(Filter->isVisible());
    EXPECT_FALSE(Form.SectionPage(THubSection::Home)->isVisible()) << "passed pages hide as behind a stack";
    EXPECT_FALSE(Form.SectionPage(THubSection::GameList)->isVisible());

    // The menu is open at once and slides in from the right edge; closed on its way, it slides
    // back from where it is and hides.
    const int Right = Central->width();
    const int MenuLeft = Right - Halix::TNavigationMenu::MenuWidth;
    auto* Menu = Form.Menu();
    Form.SetMenuVisible(true);
    EXPECT_TRUE(Form.MenuVisible());
    // The menu starts fully past the right edge and slides left to MenuLeft.
    EXPECT_EQ(Menu->x(), Right);
    ASSERT_TRUE(Pump([&] { return Menu->x() < Right - 20; }, 5000ms));
    const int MenuOnTheWay = Menu->x();
    EXPECT_GT(MenuOnTheWay, MenuLeft);
    Form.SetMenuVisible(false);
    EXPECT_FALSE(Form.MenuVisible());
    // Closing on the way stops the menu where it is, then slides it back and hides it.
    EXPECT_EQ(Menu->x(), MenuOnTheWay);
    ASSERT_TRUE(SlidesEnd(Form));
    EXPECT_TRUE(Menu->isHidden());
    Form.SetMenuVisible(true);
    ASSERT_TRUE(SlidesEnd(Form));
    EXPECT_EQ(Menu->x(), MenuLeft);

    // Groups: the open one (the filter's) shrinks back when Home is chosen; a group clicked open
    // and closed again on its way shrinks from where it got to.
    auto* Analysis = Menu->SubItemOf(static_cast<int>(THubSection::GameFilter))->MenuItem();
    // GameFilter is active, so its group is open: 45 + 2 * 45.
    EXPECT_EQ(Analysis->height(), 45 + 2 * 45);
    Click(Menu->Items()[0]);
    EXPECT_EQ(Form.ActiveSection(), THubSection::Home);
    // A click on a menu entry does not close the menu.
    EXPECT_TRUE(Form.MenuVisible()) << "a click in the menu is no click outside it";
    EXPECT_FALSE(Analysis->Active());
    ASSERT_TRUE(SlidesEnd(Form));
    EXPECT_EQ(Analysis->height(), 45);
    // The header click toggles the group at once; only its height slides.
    Click(Analysis);
    EXPECT_TRUE(Analysis->Active());
    // Waits for a height between the header and the full group, to close the group on its way.
    ASSERT_TRUE(Pump([&] { return Analysis->height() > 60; }, 5000ms));
    const int GroupOnTheWay = Analysis->height();
    EXPECT_LT(GroupOnTheWay, 45 + 2 * 45);
    Click(Analysis);
    EXPECT_FALSE(Analysis->Active());
    // Closing on the way leaves the height where it got to; the slide back starts there.
    EXPECT_EQ(Analysis->height(), GroupOnTheWay);
    ASSERT_TRUE(SlidesEnd(Form));
    EXPECT_EQ(Analysis->height(), 45);
}

// The offscreen platform and twm have no tray: there the window must minimise normally, as
// hidden into a missing tray nothing could bring it back. On a desktop with a tray the same
// test checks the way into the tray and back.
TEST_F(HubFormTest, MinimisingHidesIntoTheTrayOnlyWhenChosenAndATrayExists)
{
    // Where no tray exists, every round expects a normal minimise.
    const bool Tray = QSystemTrayIcon::isSystemTrayAvailable();
    const auto Pump = TestSupport::QtPump();
    for (const bool Chosen : {false, true}) {
        SCOPED_TRACE(Chosen ? "MinimizeTray on" : "MinimizeTray off");
        Halix::WriteSetting(Store(), Qorva::SettingKey::MinimizeTray, Chosen);
        // Reset every round so one round's tray state does not carry into the next.
        Halix::WriteSetting(Store(), Qorva::SettingKey::MinimizedToTray, false);
        THubForm Form;
        ASSERT_TRUE(ShowAndWait(Form));
        Form.showMinimized();
        const bool IntoTray = Chosen && Tray;
        // Into the tray means hidden; otherwise the window is minimised.
        EXPECT_TRUE(Pump([&] { return IntoTray ? Form.isHidden() : Form.isMinimized(); }, 5000ms));
        // Runs events for 100 ms to catch a late hide that must not happen.
        Pump([] { return false; }, 100ms); // a hide that must not come
        EXPECT_EQ(Form.isHidden(), IntoTray);
        // MinimizedToTray records whether the window went into the tray.
        EXPECT_EQ(Halix::ReadSetting(Store(), Qorva::SettingKey::MinimizedToTray), IntoTray);
        if (IntoTray) {
            // The signal a tray click emits. It shows the window and clears MinimizedToTray.
            emit Form.TrayIcon()->activated(QSystemTrayIcon::Trigger);
            EXPECT_TRUE(Form.isVisible());
            EXPECT_FALSE(Halix::ReadSetting(Store(), Qorva::SettingKey::MinimizedToTray));
        }
    }
    // Left in the tray last time: the first show goes back there, but only into a tray.
    Halix::WriteSetting(Store(), Qorva::SettingKey::MinimizedToTray, true);
    THubForm Form;
    ASSERT_TRUE(ShowAndWait(Form));
    // The first show goes back into the tray only where a tray exists.
    EXPECT_EQ(Form.isHidden(), Tray);
}

TEST_F(HubFormTest, ADismissedNoticeStaysAwayAfterARestartWhileOthersStillShow)
{
    {
        THubForm Form;
        int Changes = 0;
        // The fourth argument is the change action, and the Change button shows only when one is
        // given. The third argument, empty here, is given below as a function that supplies the
        // shown text.
        Form.SetInfo("WindowMode", "Switch the game to borderless mode", {}, [&] { ++Changes; });
        EXPECT_FALSE(Form.NoticeBar()->isHidden());
        EXPECT_EQ(Form.NoticeLabel()->text().toStdString(), "Switch the game to borderless mode");
        EXPECT_FALSE(Form.ChangeButton()->isHidden());
        // HideInfo with a different id leaves the current notice alone.
        Form.HideInfo("UnloadUx"); // another notice's id hides nothing
        EXPECT_EQ(Form.InfoId(), "WindowMode");
        // Change runs the action once and hides the bar, but writes nothing to DismissedInfo.
        Form.ChangeButton()->click();
        EXPECT_EQ(Changes, 1);
        EXPECT_TRUE(Form.NoticeBar()->isHidden());
        EXPECT_EQ(Halix::ReadSetting(Store(), Qorva::SettingKey::DismissedInfo), "")
            << "Change is no dismissal";

        Form.SetInfo("WindowMode", "Switch the game to borderless mode",
                     [] { return std::string("localised"); });
        EXPECT_EQ(Form.NoticeLabel()->text().toStdString(), "localised");
        EXPECT_TRUE(Form.ChangeButton()->isHidden()) << "nothing to change";
        // Dismiss hides the bar and records the id.
        Form.DismissButton()->click();
        EXPECT_TRUE(Form.NoticeBar()->isHidden());
        Form.SetInfo("RootDirectory", "Invalid root directory.");
        // The second dismissal is appended after the first, comma-separated.
        Form.DismissButton()->click();
    }
    THubForm Restarted;
    Restarted.SetInfo("WindowMode", "Switch the game to borderless mode");
    // The restarted form reads the stored list. WindowMode is not shown at all, and InfoId stays
    // empty.
    EXPECT_TRUE(Restarted.NoticeBar()->isHidden());
    EXPECT_EQ(Restarted.InfoId(), "");
    Restarted.SetInfo("UnloadUx", "Unload the client while playing");
    EXPECT_FALSE(Restarted.NoticeBar()->isHidden());
    EXPECT_EQ(Restarted.InfoId(), "UnloadUx");
    EXPECT_EQ(Halix::ReadSetting(Store(), Qorva::SettingKey::DismissedInfo), "WindowMode,RootDirectory");
}

TEST_F(HubFormTest, TheStoredGeometryIsUsedWithinTheRulesAndWrittenBackAfterAResize)
{
    const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        THubForm Fresh; // nothing stored: 80 percent of the screen's width, centred
        // 80 percent by integer arithmetic, and height is width / 1.6 rounded. For a 1920 px
        // screen: 1536 by 960.
        EXPECT_EQ(Fresh.width(), Screen.width() * 8 / 10);
        EXPECT_EQ(Fresh.height(), std::lround(Fresh.width() / 1.6));
        EXPECT_NEAR(Fresh.geometry().center().x(), Screen.center().x(), 2);
    }
    struct TCase {
        int Width, Left, Top;
        int ExpectWidth, ExpectHeight;
        bool Centred;
    };
    // 250 is raised to the 300 minimum, and lround(300 / 1.6) = lround(187.5) = 188. At -250 a 400
    // px window still has 150 px right of x 0 and keeps its place; at -350 only 50 px remain and
    // it is centred.
    const TCase Cases[] = {
        {250, 10, 20, 300, 188, false},                                       // the minimum width
        {480, 30, 40, 480, 300, false},    {400, 5000, 5000, 400, 250, true}, // off every screen
        {400, -3000, 100, 400, 250, true},                                    //
        {400, -250, 100, 400, 250, false},                                    // partly on the screen is on it
        {400, -350, 100, 400, 250, true},                                     // a sliver is not
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Width << " at " << Case.Left << "," << Case.Top);
        // Only width, left and top are written; the height always follows from the width.
        Halix::WriteSetting(Store(), Qorva::SettingKey::WindowWidth, Case.Width);
        Halix::WriteSetting(Store(), Qorva::SettingKey::WindowLeft, Case.Left);
        Halix::WriteSetting(Store(), Qorva::SettingKey::WindowTop, Case.Top);
        THubForm Form;
        EXPECT_EQ(Form.width(), Case.ExpectWidth);
        EXPECT_EQ(Form.height(), Case.ExpectHeight);
        if (Case.Centred)
            EXPECT_NEAR(Form.geometry().center().x(), Screen.center().x(), 2);
        else
            EXPECT_EQ(Form.pos(), QPoint(Case.Left, Case.Top));
    }

    THubForm Form;
    ASSERT_TRUE(ShowAndWait(Form));
    // The height is forced from the width: 640 / 1.6 = 400.
    Form.resize(640, 640); // the height follows the width
    EXPECT_EQ(Form.size(), QSize(640, 400));
    Form.move(60, 70);
    // The geometry is written back after a delay, so the test waits for the width before checking
    // the other three values.
    EXPECT_TRUE(TestSupport::QtPump()(
        [&] { return Halix::ReadSetting(Store(), Qorva::SettingKey::WindowWidth) == 640; }, 5000ms));
    EXPECT_EQ(Halix::ReadSetting(Store(), Qorva::SettingKey::WindowHeight), 400);
    EXPECT_EQ(Halix::ReadSetting(Store(), Qorva::SettingKey::WindowLeft), 60);
    EXPECT_EQ(Halix::ReadSetting(Store(), Qorva::SettingKey::WindowTop), 70);
}

TEST_F(HubFormTest, AnImportLinkIsTrimmedToTheGameAndTheRegionsOwnName)
{
    // Quotes, spaces and slashes around the link are removed, and the region is upper-cased. EUN1
    // maps to its region, EUNE. An unknown region, missing parts, a non-digit and a 600-digit id
    // give nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> Cases = {
        {"quillane2:4711_euw", "4711_EUW"},     {"\"quillane2:4711_euw/\"", "4711_EUW"},
        {"quillane2://4711_EUW//", "4711_EUW"}, {"  \"quillane2:///4711_euw\"  ", "4711_EUW"},
        {"quillane2:4711_kr", "4711_KR"},       {"quillane2:4711_EUN1", "4711_EUNE"}, // the platform id
        {"quillane2:4711_xyz", std::nullopt}, // not "EUW", the table's fallback
        {"quillane2:4711_", std::nullopt},      {"quillane2:_euw", std::nullopt},
        {"quillane2:4711", std::nullopt},       {"quillane2:47a1_euw", std::nullopt},
        {"quillane2:", std::nullopt},           {"quillane2:" + std::string(600, '1') + "_euw", std::nullopt},
    };
    for (const auto& [Link, Expected] : Cases)
        EXPECT_EQ(THubForm::ImportIdOf(Link), Expected) << Link;
}

TEST_F(HubFormTest, ALinkHandedOverByASecondStartReachesTheImportOnTheGameList)
{
    THubForm Form;
    Form.AddSection(THubSection::GameList, new QLabel("list"));
    std::vector<std::string> Imported;
    Form.SetOnImportReplay([&](const std::string& Id) { Imported.push_back(Id); });
    ASSERT_TRUE(ShowAndWait(Form));

    // A lock inside the temporary folder, so the test cannot collide with a running copy of the
    // program.
    Halix::TInstanceLock Lock("QorvaRunning", FDir.Path().string() + "/");
    ASSERT_EQ(Lock.Acquire(), Halix::TInstanceLockResult::Acquired);
    // Received text goes to OpenArgument, the route a second start's argument takes.
    Halix::TInstanceServer Server(Lock.SocketName(),
                                  [&](const std::string& Text) { Form.OpenArgument(Text); });
    ASSERT_TRUE(Server.Listening());
    bool Sent = false;
    // Sent from its own thread as a second start would, while this thread keeps the Qt event loop
    // running for the form.
    std::thread SecondStart(
        [&] { Sent = Halix::SendToRunningInstance(Lock.SocketName(), "\"quillane2:77_euw/\""); });
    EXPECT_TRUE(TestSupport::QtPump()([&] { return !Imported.empty(); }, 10000ms));
    SecondStart.join();
    EXPECT_TRUE(Sent);
    // The quoted link with its trailing slash reaches the import as "77_EUW", and the game list
    // becomes the active section.
    EXPECT_EQ(Imported, std::vector<std::string>{"77_EUW"});
    EXPECT_EQ(Form.ActiveSection(), THubSection::GameList);
}

TEST_F(HubFormTest, ClosingDuringARecordingAsksAndNoKeepsTheWindowOpen)
{
    THubForm Form;
    ASSERT_TRUE(ShowAndWait(Form));
    bool Recording = true;
    Form.SetRecordingRunning([&] { return Recording; });
    Form.SetCloseAnswer(false);
    // With a recording running and the answer No, close() returns false and the window stays.
    EXPECT_FALSE(Form.close());
    EXPECT_TRUE(Form.isVisible());
    Form.SetCloseAnswer(true);
    EXPECT_TRUE(Form.close());
    Form.show();
    Recording = false;
    // Without a recording there is no question, so close() succeeds even though the answer is No.
    Form.SetCloseAnswer(false); // not asked without a recording
    EXPECT_TRUE(Form.close());
}

TEST_F(HubFormTest, TheLogoLinksToTheMakersAddressOnlyWhenOneIsConfigured)
{
    {
        THubForm Form;
        EXPECT_EQ(Form.Logo()->text().toStdString(), "Quillane2");
    }
    Qorva::SetDeploymentValue(Qorva::DeploymentKey::MakerWebsite, "https://maker.example/?a=1&b=2");
    THubForm Form;
    const std::string Text = Form.Logo()->text().toStdString();
    // The & in the query becomes &amp; inside the logo's link.
    EXPECT_NE(Text.find("href=\"https://maker.example/?a=1&amp;b=2\""), std::string::npos) << Text;
    EXPECT_NE(Text.find(">Quillane2</a>"), std::string::npos) << Text;
    // The fixture does not clear deployment settings, so this test does it itself.
    Qorva::ClearDeploymentSettings();
}

// A recording the recorder runs (its spectator server away) keeps the window open until the user
// answers the question in the box with Yes.
TEST_F(HubFormTest, ClosingWhileTheRecorderRunsAsksTheQuestionInABox)
{
    THubForm Form;
    ASSERT_TRUE(ShowAndWait(Form));
    Qorva::TRecordingRequest Request;
    Request.GameId = 4100000931;
    Request.Server = "euw";
    Request.SpectatorKey = "key";
    Request.FileName = (FDir / "recording.lrf").string();
    // The spectator base points where nothing answers, so the recorder keeps running without
    // getting data.
    Request.SpectatorBase = "http://127.0.0.1:9/observer-mode/rest/consumer/";
    ASSERT_TRUE(Qorva::TReplayRecorder::Create(Request));
    for (const auto Answer : {QMessageBox::No, QMessageBox::Yes}) {
        QString Text;
        auto* Timer = new QTimer(&Form);
        // close() does not return while the modal box is up. This timer fires every 10 ms inside
        // the box's loop, records the text and clicks the answer.
        QObject::connect(Timer, &QTimer::timeout, [&Text, Timer, Answer] {
            auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!Box)
                return;
            Timer->stop();
            Text = Box->text();
            Box->button(Answer)->click();
        });
        Timer->start(10);
        EXPECT_EQ(Form.close(), Answer == QMessageBox::Yes);
        EXPECT_EQ(Form.isVisible(), Answer == QMessageBox::No);
        EXPECT_EQ(Text.toStdString(), "A game is still being recorded. Closing Quillane2 now will end the "
                                      "recording. Do you really want to close?");
        // Deleted each round, so the Yes round has only its own timer.
        delete Timer;
    }
    Qorva::TReplayRecorder::Abort(Request.GameId);
    // Aborts the recording and waits for the recorder to end, so it does not outlive the test.
    EXPECT_TRUE(TestSupport::QtPump()([&] { return !Qorva::TReplayRecorder::RecordingsOngoing(); }, 10000ms));
}

TEST_F(HubFormTest, TheUpdateBannerOffersTheDownloadAndShowsItsProgress)
{
    THubForm Form;
    Qorva::TUpdateState State;
    State.Status = Qorva::TUpdateStatus::UpToDate;
    Form.ShowUpdateState(State, Qorva::UpdateBanner(State));
    EXPECT_EQ(Form.UpdateTitleLabel()->text().toStdString(), "Update status:");
    EXPECT_EQ(Form.UpdateTextLabel()->text().toStdString(), "You are up to date !");
    EXPECT_TRUE(Form.UpdateActionButton()->isHidden());

    State.Status = Qorva::TUpdateStatus::Available;
    State.Offer.DisplayVersion = "3.0.1";
    Form.ShowUpdateState(State, Qorva::UpdateBanner(State));
    EXPECT_EQ(Form.UpdateTitleLabel()->text().toStdString(), "New version available (v3.0.1)");
    EXPECT_FALSE(Form.UpdateActionButton()->isHidden());
    EXPECT_EQ(Form.UpdateActionButton()->text().toStdString(), "Download update");

    State.Status = Qorva::TUpdateStatus::Downloading;
    State.UpdateDownloading = true;
    Form.ShowUpdateState(State, Qorva::UpdateBanner(State));
    EXPECT_TRUE(Form.UpdateActionButton()->isHidden());
    EXPECT_FALSE(Form.UpdateProgress()->isHidden());
    Form.ShowUpdateProgress(512, 1024);
    // 512 of 1024 bytes shows as 50.
    EXPECT_EQ(Form.UpdateProgress()->value(), 50);
    // A total of -1 means the length is unknown, and the bar keeps its value.
    Form.ShowUpdateProgress(10, -1); // unknown length: unchanged
    EXPECT_EQ(Form.UpdateProgress()->value(), 50);

    Form.UpdatePing(std::nullopt);
    EXPECT_EQ(Form.PingValue()->text().toStdString(), "?");
    // With no ping value the figure is "?". The label names NA in this test's fresh settings.
    EXPECT_EQ(Form.PingLabel()->text().toStdString(), "Ping estimate (NA):");
}

TEST_F(HubFormTest, TheCommandBoxLogsTheDatabaseConnectionAndReloadsTheTranslation)
{
    Halix::TLogFile Log((FDir / "data").string() + "/", "Quillane2");
    Halix::SetProgramLog(&Log);
    THubForm Form;
    // No match database is set yet, so the command reports that instead of logging.
    EXPECT_NE(Form.RunCommand("LogDatabaseConnectionInfo").find("No match database"), std::string::npos);

    auto Database = Qorva::OpenMatchDatabase((FDir / "data").string() + "/");
    ASSERT_NE(Database, nullptr);
    // SetMatchDatabase stores the pointer globally. It is reset to nullptr before Database goes
    // out of scope.
    Qorva::SetMatchDatabase(Database.get());
    EXPECT_EQ(Form.RunCommand("LogDatabaseConnectionInfo"), "Connection info logged successfully");
    Qorva::SetMatchDatabase(nullptr);
    Halix::SetProgramLog(nullptr);
    // The log is unhooked before its file is read, so the connection info line is checked in the
    // file itself.
    EXPECT_NE(TestSupport::ReadAll(Log.FileName()).find("Database connection info: "), std::string::npos);

    Halix::SetLanguageText(R"({"Home": {"Title": "Start"}})");
    Halix::TranslateAll();
    // TranslateAll applies the replaced text to the open window; ReloadTranslation then restores
    // the table the settings name.
    EXPECT_EQ(Form.Menu()->Items()[0]->Caption().toStdString(), "Start");
    Form.RunCommand("ReloadTranslation"); // the settings say: the built-in English table
    EXPECT_EQ(Form.Menu()->Items()[0]->Caption().toStdString(), "Home");
    EXPECT_NE(Form.RunCommand("Nonsense").find("Unknown command"), std::string::npos);
}

// Not a check: the figure for docs/MainWindow.md and a picture of the window to look at.
TEST_F(HubFormTest, TimeToFirstShowBesideABareWindowAndAScreenshot)
{
    using Clock = std::chrono::steady_clock;
    const auto Pump = TestSupport::QtPump();
    // Creates, shows and waits until the window is exposed. Returns the elapsed milliseconds and
    // the window itself.
    auto Measure = [&](auto Make) {
        const auto Start = Clock::now();
        auto Window = Make();
        Window->show();
        // Up when the window system has exposed it (at once offscreen; a round trip under X).
        Pump([&] { return Window->windowHandle() && Window->windowHandle()->isExposed(); }, 5000ms);
        const auto Elapsed = std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
        return std::make_pair(Elapsed, std::move(Window));
    };
    double Bare = 0;
    double Hub = 0;
    constexpr int Rounds = 5;
    for (int I = 0; I < Rounds; ++I) {
        // Only .first is kept, so each window is destroyed at the end of its statement before the
        // next is made.
        Bare += Measure([] { return std::make_unique<QMainWindow>(); }).first;
        Hub += Measure([] { return std::make_unique<THubForm>(); }).first;
    }
    std::printf("first show (%s): bare QMainWindow %.2f ms, main window %.2f ms (mean of %d)\n",
                qPrintable(QGuiApplication::platformName()), Bare / Rounds, Hub / Rounds, Rounds);
    // A loose bound that only catches a show that never completes.
    EXPECT_LT(Hub / Rounds, 5000.0);

    THubForm Form;
    Form.AddSection(THubSection::GameList, new QLabel("list"));
    Form.SetInfo("Demo",
                 "Invalid root directory. Please run the LoL client or change the setting to resolve.");
    ASSERT_TRUE(ShowAndWait(Form));
    Form.ActivateSection(THubSection::GameList);
    ASSERT_TRUE(SlidesEnd(Form));
    const std::filesystem::path Folder = std::filesystem::path(QUILLANE_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(Folder);
    // No suffix on the offscreen platform and "-xcb" on any other, so both pictures can sit side
    // by side.
    const std::string Suffix = QGuiApplication::platformName() == "offscreen" ? "" : "-xcb";
    EXPECT_TRUE(
        Form.grab().save(QString::fromStdString((Folder / ("MainWindow" + Suffix + ".png")).string())));
    Form.SetMenuVisible(true);
    ASSERT_TRUE(SlidesEnd(Form));
    EXPECT_TRUE(
        Form.grab().save(QString::fromStdString((Folder / ("MainWindowMenu" + Suffix + ".png")).string())));
}

} // namespace
