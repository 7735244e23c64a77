/*
 * The program's main window. A header holds the logo, a notice bar that shows one notice at a
 * time, and a menu toggle. Below it, a clipping area shows section pages that lie side by side on
 * a strip and slide sideways. A bottom bar shows update and ping status. Pages arrive through
 * AddSection, and the slide-in navigation menu is built from the static Groups and Sections
 * tables. ApplyGameFolder shows a menu entry only when SectionAllowed permits it, and menu clicks,
 * the arrow keys seen by the application-wide eventFilter and ActivateSection all lead to the same
 * strip slide. The window keeps the design aspect ratio, saves its geometry only after FirstShow
 * has run, can hide into the tray, and accepts replay links and typed commands.
 */
#include "Qorva/Forms/HubForm.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Components/NavigationMenu.h"
#include "Halix/Components/Slide.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Forms/Screen.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/ReplayRecorder.h"
#include "Qorva/Utils/ApplicationHost.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "Qorva/Utils/Startup.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cmath>

namespace Qorva {

namespace {

// Width over height of the design. Every height in this file is derived as width / AspectRatio:
// the minimum size, the stored geometry and the snap in resizeEvent.
constexpr double AspectRatio = static_cast<double>(THubForm::DesignWidth) / THubForm::DesignHeight;
// Fixed height of the header, and also the top offset PlaceMenu gives the menu, so the open menu
// starts below the header.
constexpr int HeaderHeight = 52;
constexpr int BottomHeight = 90;
constexpr int StatusWidth = 232;
// Durations in milliseconds handed to the two TSlide animations.
constexpr int SectionSlideMilliseconds = 200;
constexpr int MenuSlideMilliseconds = 200;
// A stored link longer than this is not a link we made.
constexpr size_t MaxLinkLength = 512;

// GroupCount is derived from Misc, so Misc must stay last, and Groups is indexed by the enum's
// value, so the two orders must match. Home must be first: BuildMenu and ApplyGameFolder treat
// group 0 as the always-visible Home group.
enum class TGroup { Home, Settings, Analysis, Watch, ClientMod, Help, Misc };
// Number of menu groups; sizes the Groups table, the menu items array and the GroupUsed flags.
constexpr int GroupCount = static_cast<int>(TGroup::Misc) + 1;

// One menu group: its translation key and the English caption Tr falls back on.
struct TGroupInfo {
    const char* Key; // translation key of the caption
    const char* Caption;
};
constexpr std::array<TGroupInfo, GroupCount> Groups = {{
    {"Home.Title", "Home"},
    {"Settings.Title", "Settings"},
    {"Analysis.Title", "Replays + Statistics"},
    {"Watch.Title", "Watch"},
    {"ClientMod.Title", "Client Utilities"},
    {"Help.Title", "Help"},
    {"Misc.Title", "Misc"},
}};

// One section's menu texts. Title and Description are fallbacks for Tr and may contain
// "[AppName]", which Tr replaces.
struct TSectionInfo {
    TGroup Group;
    const char* Key; // translation keys Key + ".Title" and Key + ".Description"
    const char* Title;
    const char* Description;
};
constexpr std::array<TSectionInfo, HubSectionCount> Sections = {{
    {TGroup::Home, "Home", "Home", ""},
    {TGroup::Settings, "Settings.General", "General", "General settings of [AppName]"},
    {TGroup::Settings, "Settings.Overlay", "Overlay", "What the in-game overlays show"},
    {TGroup::Settings, "Settings.Replays", "Replays", "Recording and replay folders"},
    {TGroup::Analysis, "Analysis.GameList", "Game list", "Your recorded and analysed games"},
    {TGroup::Analysis, "Analysis.Charts", "Charts", "Your games over time"},
    {TGroup::Analysis, "Analysis.Performance", "Performance", "How you play your champions"},
    {TGroup::Analysis, "Analysis.GameFilter", "Game filter", "Which games the analysis uses"},
    {TGroup::Watch, "Watch.Spectate", "Spectate", "Watch running games"},
    {TGroup::Watch, "Watch.Streams", "Streams", "Live streams"},
    {TGroup::ClientMod, "ClientMod.Login", "Login screen", "The League client's login screen"},
    {TGroup::ClientMod, "ClientMod.ItemSets", "Item sets", "Item sets for the game"},
    {TGroup::ClientMod, "ClientMod.SummonerIcons", "Summoner icons", "Your summoner icon"},
    {TGroup::Help, "Help.Tutorial", "Tutorial", "How [AppName] works"},
    {TGroup::Help, "Help.Contact", "Contact", "Questions and bug reports"},
    {TGroup::Misc, "Misc.Donations", "Donations", "Support [AppName]"},
    {TGroup::Misc, "Misc.Changelog", "Change log", "What changed in each version"},
    {TGroup::Misc, "Misc.GarenaLimitations", "Regional limitations", "What does not work with your client"},
    {TGroup::Misc, "Misc.Credits", "Credits", "Who made [AppName]"},
}};

int Index(THubSection Section)
{
    return static_cast<int>(Section);
}

// Translates Key, falling back on Default, then puts ApplicationName in place of every
// "[AppName]". For example, "Who made [AppName]" comes out with the program's name in it.
QString Tr(const std::string& Key, const char* Default)
{
    return QString::fromStdString(
        Halix::ReplaceAll(Halix::Translate(Key, Default), "[AppName]", ApplicationName));
}

// Arrow-key navigation gives way to these widgets, so Left and Right still move a caret or step a
// value there.
bool IsTextField(const QWidget* Widget)
{
    return qobject_cast<const QLineEdit*>(Widget) || qobject_cast<const QTextEdit*>(Widget) ||
           qobject_cast<const QPlainTextEdit*>(Widget) || qobject_cast<const QAbstractSpinBox*>(Widget);
}

// Reads the comma-separated list of dismissed notice ids from the settings and drops blank
// entries. For example, "a, ,b," gives {"a","b"}. Without settings the list is empty, so every
// notice shows.
std::vector<std::string> DismissedIds()
{
    if (!HasSettings())
        return {};
    std::vector<std::string> Ids;
    for (const auto& Id : Halix::Split(Halix::ReadSetting(Settings(), SettingKey::DismissedInfo), ','))
        if (const std::string Trimmed = Halix::Trim(Id); !Trimmed.empty())
            Ids.push_back(Trimmed);
    return Ids;
}

// Draws the window and tray icon at run time: a filled circle with a bold letter centred on a
// transparent 64×64 pixmap.
QIcon ProgramIcon()
{
    QPixmap Pixmap(64, 64);
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setBrush(QColor(0xFFFFC000));
    Painter.setPen(Qt::NoPen);
    Painter.drawEllipse(2, 2, 60, 60);
    Painter.setPen(QColor(0xFF111111));
    QFont Font = Painter.font();
    Font.setPixelSize(40);
    Font.setBold(true);
    Painter.setFont(Font);
    Painter.drawText(Pixmap.rect(), Qt::AlignCenter, QStringLiteral("Q"));
    return QIcon(Pixmap);
}

// Colours and fonts by palette, not style sheet: a style sheet makes every widget below it
// go through the style-sheet style, which costs the first show several times over.
void SetColours(QWidget* Widget, std::optional<QRgb> Background, std::optional<QRgb> Text)
{
    QPalette Palette = Widget->palette();
    // A plain child widget paints no background of its own, so autoFillBackground is switched on
    // whenever a background colour is set. A nullopt colour leaves that palette role as inherited.
    if (Background) {
        Palette.setColor(QPalette::Window, QColor::fromRgba(*Background));
        Widget->setAutoFillBackground(true);
    }
    if (Text)
        Palette.setColor(QPalette::WindowText, QColor::fromRgba(*Text));
    Widget->setPalette(Palette);
}

// Changes only size and weight on a copy of the widget's current font, so the family stays as
// inherited.
void SetFont(QWidget* Widget, int PointSize, bool Bold)
{
    QFont Font = Widget->font();
    Font.setPointSize(PointSize);
    Font.setBold(Bold);
    Widget->setFont(Font);
}

// Text colour only, so the bottom bar's background shows through.
QLabel* StatusLabel(QWidget* Parent)
{
    auto* Label = new QLabel(Parent);
    SetColours(Label, std::nullopt, 0xFFDDDDDD);
    return Label;
}

} // namespace

// The build order matters. BuildHeader and BuildBottom add themselves to Central's layout, so the
// layout exists first and the calls run in top-to-bottom order. BuildMenu comes after
// setCentralWidget because it parents the menu on centralWidget(). AddSection comes after both
// slides exist, because it reaches MoveSectionStrip and ApplyGameFolder.
THubForm::THubForm(QWidget* Parent) : QMainWindow(Parent)
{
    setWindowTitle(QString::fromStdString(MainWindowTitle()));
    setWindowIcon(ProgramIcon());
    auto* Central = new QWidget(this);
    SetColours(Central, 0xFF151515, 0xFFDDDDDD);
    auto* Layout = new QVBoxLayout(Central);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    BuildHeader(Central);
    // The sections lie side by side on a strip that slides behind this area (which clips it).
    // The area's resizes reach eventFilter.
    FSectionArea = new QWidget(Central);
    FSectionStrip = new QWidget(FSectionArea);
    // Stretch 1: the section area takes all the height the fixed header and bottom bar leave.
    Layout->addWidget(FSectionArea, 1);
    BuildBottom(Central);
    setCentralWidget(Central);
    BuildMenu();
    // The slide's value is a position in sections, starting at 0 (Home). Each step moves the
    // strip.
    FSectionSlide = std::make_unique<Halix::TSlide>(this, SectionSlideMilliseconds, 0.0,
                                                    [this](double Position) { MoveSectionStrip(Position); });
    // After arrival only the active page stays shown; pages kept visible during the slide are
    // hidden again.
    FSectionSlide->SetOnArrived([this] { ShowSectionPages(false); });
    // Menu slide value 0 means the menu is fully out to the right and 1 means fully in; PlaceMenu
    // reads it on each step.
    FMenuSlide =
        std::make_unique<Halix::TSlide>(this, MenuSlideMilliseconds, 0.0, [this](double) { PlaceMenu(); });
    // The menu is hidden only once it has slid out and is still meant to be closed, so reopening
    // it during a slide-out keeps it shown.
    FMenuSlide->SetOnArrived([this] {
        if (!FMenuOpen)
            FMenu->hide();
    });

    // The landing section; the program's home page replaces this one when it exists.
    auto* Home = new QLabel(Central);
    Home->setAlignment(Qt::AlignCenter);
    Home->setWordWrap(true);
    SetFont(Home, 14, false);
    Home->setObjectName(QStringLiteral("HomeHint"));
    AddSection(THubSection::Home, Home);

    // Qt reports pointer moves only to widgets that track them; the open menu looks itself.
    FMenuPointerTimer = new QTimer(this);
    // Polls the pointer every 100 ms while the menu is open.
    FMenuPointerTimer->setInterval(100);
    connect(FMenuPointerTimer, &QTimer::timeout, this, [this] { CheckMenuPointer(QCursor::pos()); });
    // Single shot: every restart in ScheduleGeometryWrite postpones the write by another 400 ms.
    FGeometryTimer = new QTimer(this);
    FGeometryTimer->setSingleShot(true);
    FGeometryTimer->setInterval(400);
    connect(FGeometryTimer, &QTimer::timeout, this, &THubForm::WriteGeometry);
    // Minimum height follows from the minimum width through the aspect ratio.
    setMinimumSize(MinimumClientWidth, static_cast<int>(std::lround(MinimumClientWidth / AspectRatio)));
    // Runs while FFinishedInitializing is still false, so the resize and move it causes do not
    // write the geometry straight back.
    ApplyStoredGeometry();

    // Ctrl+R opens the command box.
    auto* CommandKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(CommandKey, &QShortcut::activated, this, &THubForm::OpenCommandBox);
    // An application-wide filter sees the key presses and clicks of every child widget, and also
    // the section area's resizes.
    qApp->installEventFilter(this);

    CreateTrayIcon();
    // The registration keeps Translate running whenever the language changes; the direct call
    // gives the first texts.
    FTranslation = Halix::RegisterTranslation([this] { Translate(); });
    Translate();
    // Fills the update status from whatever state the update check is in at start-up.
    ShowUpdateState(TUpdate::State(), UpdateBanner(TUpdate::State()));
    // The login screen belongs to the publisher's client, the limitations notice to the other.
    // The listener runs on the thread that set the folder; Qt drops the call once the window is gone.
    FGameFolder = AddRootDirectoryListener([this] {
        // Queued, so ApplyGameFolder runs on the window's thread whichever thread set the folder.
        QMetaObject::invokeMethod(
            this, [this] { ApplyGameFolder(); }, Qt::QueuedConnection);
    });
}

// The application outlives the window, so the filter installed on qApp is removed here. The tray
// icon is hidden so it does not linger.
THubForm::~THubForm()
{
    qApp->removeEventFilter(this);
    if (FTray)
        FTray->hide();
}

// One row: the logo, a notice bar that takes the spare width, and the menu toggle at the right
// edge.
void THubForm::BuildHeader(QWidget* Parent)
{
    auto* Header = new QWidget(Parent);
    Header->setFixedHeight(HeaderHeight);
    SetColours(Header, 0xFF0D0D0D, 0xFFEEEEEE);
    auto* Row = new QHBoxLayout(Header);
    Row->setContentsMargins(10, 4, 6, 4);
    FLogo = new QLabel(QString::fromUtf8(ApplicationName), Header);
    SetColours(FLogo, std::nullopt, 0xFFFFC000);
    SetFont(FLogo, 16, true);
    // A click on the logo opens the maker's web address, when this installation names one.
    if (const std::string Website = DeploymentValue(DeploymentKey::MakerWebsite); !Website.empty()) {
        // The address is HTML-escaped before it goes into the href attribute.
        FLogo->setText(
            QStringLiteral("<a href=\"%1\" style=\"color:#FFC000; text-decoration:none\">%2</a>")
                .arg(QString::fromStdString(Website).toHtmlEscaped(), QString::fromUtf8(ApplicationName)));
        FLogo->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        FLogo->setCursor(Qt::PointingHandCursor);
        // OpenUrl tells the user when nothing answered the link.
        connect(FLogo, &QLabel::linkActivated, this,
                [this](const QString& Link) { OpenUrl(Link.toStdString()); });
    }
    Row->addWidget(FLogo);
    Row->addSpacing(16);

    // Hidden until SetInfo shows a notice.
    FNoticeBar = new QWidget(Header);
    SetColours(FNoticeBar, 0xFF2A2A2A, 0xFFFFFFFF);
    auto* Notice = new QHBoxLayout(FNoticeBar);
    Notice->setContentsMargins(6, 2, 6, 2);
    FNoticeIcon = new QLabel(FNoticeBar);
    FNoticeIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
    FNoticeLabel = new QLabel(FNoticeBar);
    FNoticeLabel->setWordWrap(true);
    FChangeButton = new QPushButton(FNoticeBar);
    FDismissButton = new QPushButton(FNoticeBar);
    Notice->addWidget(FNoticeIcon);
    Notice->addWidget(FNoticeLabel, 1);
    Notice->addWidget(FChangeButton);
    Notice->addWidget(FDismissButton);
    FNoticeBar->hide();
    Row->addWidget(FNoticeBar, 1);
    Row->addStretch(0);

    // Change hides the notice first and then runs its callback, so a callback that calls SetInfo
    // leaves its new notice shown.
    connect(FChangeButton, &QPushButton::clicked, this, [this] {
        const auto OnChange = FInfoOnChange; // hiding clears it
        HideInfo(FInfoId);
        if (OnChange)
            OnChange();
    });
    // Dismiss stores the id once, with no duplicates, so SetInfo ignores that id from then on.
    // Without settings the notice is only hidden for now.
    connect(FDismissButton, &QPushButton::clicked, this, [this] {
        if (HasSettings()) {
            auto Ids = DismissedIds();
            if (std::find(Ids.begin(), Ids.end(), FInfoId) == Ids.end())
                Ids.push_back(FInfoId);
            Halix::WriteSetting(Settings(), SettingKey::DismissedInfo, Halix::Join(Ids, ","));
        }
        HideInfo(FInfoId);
    });

    // Opens on hover through the Enter case in eventFilter, and toggles on click.
    FMenuToggle = new QToolButton(Header);
    FMenuToggle->setText(QStringLiteral("\u2630"));
    FMenuToggle->setAutoRaise(true);
    FMenuToggle->setFixedSize(40, 40);
    SetFont(FMenuToggle, 18, false);
    QPalette TogglePalette = FMenuToggle->palette();
    TogglePalette.setColor(QPalette::ButtonText, Qt::white);
    FMenuToggle->setPalette(TogglePalette);
    FMenuToggle->installEventFilter(this);
    connect(FMenuToggle, &QToolButton::clicked, this, [this] { SetMenuVisible(!MenuVisible()); });
    Row->addWidget(FMenuToggle);
    // The parent's layout must be a QVBoxLayout; the header goes below anything added earlier.
    qobject_cast<QVBoxLayout*>(Parent->layout())->addWidget(Header);
}

// The ad area stretches across, and the status column keeps a fixed width at the right.
void THubForm::BuildBottom(QWidget* Parent)
{
    auto* Bottom = new QWidget(Parent);
    Bottom->setFixedHeight(BottomHeight);
    SetColours(Bottom, 0xFF0D0D0D, std::nullopt);
    auto* Row = new QHBoxLayout(Bottom);
    Row->setContentsMargins(0, 0, 0, 0);
    Row->setSpacing(0);
    FAdArea = new QLabel(Bottom);
    FAdArea->setAlignment(Qt::AlignCenter);
    SetColours(FAdArea, std::nullopt, 0xFF555555);
    Row->addWidget(FAdArea, 1);

    auto* Status = new QWidget(Bottom);
    Status->setFixedWidth(StatusWidth);
    auto* Column = new QVBoxLayout(Status);
    Column->setContentsMargins(6, 4, 6, 4);
    Column->setSpacing(2);
    FUpdateTitle = StatusLabel(Status);
    FUpdateText = StatusLabel(Status);
    FUpdateText->setWordWrap(true);
    FUpdateAction = new QPushButton(Status);
    FUpdateAction->setStyleSheet(
        QStringLiteral("background: #c0392b; color: #ffffff; border: none; padding: 3px;"));
    FUpdateAction->setCursor(Qt::PointingHandCursor);
    FUpdateProgress = new QProgressBar(Status);
    // Range 0 to 100, matching the percent computed in ShowUpdateProgress.
    FUpdateProgress->setRange(0, 100);
    FUpdateProgress->setMaximumHeight(14);
    Column->addWidget(FUpdateTitle);
    Column->addWidget(FUpdateText);
    Column->addWidget(FUpdateAction);
    Column->addWidget(FUpdateProgress);
    // Starts a download only while one is offered and none is running. The title and button give
    // way to a progress bar at 0. If StartDownload fails, the status is redrawn from the current
    // state.
    connect(FUpdateAction, &QPushButton::clicked, this, [this] {
        const TUpdateState State = TUpdate::State();
        if (State.Status != TUpdateStatus::Available || State.UpdateDownloading)
            return;
        FUpdateTitle->hide();
        FUpdateAction->hide();
        FUpdateProgress->setValue(0);
        FUpdateProgress->show();
        if (!TUpdate::StartDownload())
            ShowUpdateState(TUpdate::State(), UpdateBanner(TUpdate::State()));
    });

    auto* PingRow = new QHBoxLayout;
    FPingLabel = StatusLabel(Status);
    FPingValue = StatusLabel(Status);
    FPingReload = new QPushButton(Status);
    FPingReload->hide();
    // The reload button shows only once SetOnReloadPing has given a callback.
    connect(FPingReload, &QPushButton::clicked, this, [this] {
        if (FOnReloadPing)
            FOnReloadPing();
    });
    PingRow->addWidget(FPingLabel);
    PingRow->addWidget(FPingValue, 1);
    PingRow->addWidget(FPingReload);
    // The stretch pushes the ping row to the bottom of the status column.
    Column->addStretch(1);
    Column->addLayout(PingRow);
    Row->addWidget(Status);
    qobject_cast<QVBoxLayout*>(Parent->layout())->addWidget(Bottom);
}

// Builds one item per group in Groups order, and one sub-item per section except Home, filed under
// its group. Each sub-item carries its section index, which SubItemClicked turns back into a
// THubSection. Everything but the Home group starts hidden until ApplyGameFolder shows it.
void THubForm::BuildMenu()
{
    FMenu = new Halix::TNavigationMenu(centralWidget());
    std::array<Halix::TNavigationMenuItem*, GroupCount> Items{};
    for (int I = 0; I < GroupCount; ++I) {
        Items[static_cast<size_t>(I)] =
            FMenu->AddItem(QString::fromUtf8(Groups[static_cast<size_t>(I)].Caption));
        // A group shows once one of its sections has a page.
        Items[static_cast<size_t>(I)]->setVisible(I == 0);
    }
    // ItemClicked compares against this item; Home has no sub-items, so its item activates Home
    // directly.
    FHomeItem = Items[0];
    for (int I = 1; I < HubSectionCount; ++I) {
        const auto& Info = Sections[static_cast<size_t>(I)];
        auto* Entry = Items[static_cast<size_t>(Info.Group)]->AddSubItem(I, QString(), QString());
        Entry->setVisible(false);
        FSections[static_cast<size_t>(I)].Entry = Entry;
    }
    connect(FMenu, &Halix::TNavigationMenu::ItemClicked, this, &THubForm::ItemClicked);
    connect(FMenu, &Halix::TNavigationMenu::SubItemClicked, this, &THubForm::SubItemClicked);
    // The menu stays hidden until SetMenuVisible(true).
    FMenu->hide();
}

// A null page is ignored. A page given for a section that already has one replaces it: the old
// page is hidden and deleted later. For example, the constructor's Home label gives way to the
// program's home page. The new page moves onto the strip and is visible only when its section is
// active. ApplyGameFolder then shows its menu entry.
void THubForm::AddSection(THubSection Section, QWidget* Page)
{
    if (!Page)
        return;
    auto& Slot = FSections[static_cast<size_t>(Index(Section))];
    if (Slot.Page) {
        Slot.Page->hide();
        Slot.Page->deleteLater();
    }
    Slot.Page = Page;
    Page->setParent(FSectionStrip);
    PlaceSections();
    Page->setVisible(Section == FActiveSection);
    ApplyGameFolder();
}

// False both before a page was added and once the stored page has gone (isNull).
bool THubForm::HasSection(THubSection Section) const
{
    return !FSections[static_cast<size_t>(Index(Section))].Page.isNull();
}

QWidget* THubForm::SectionPage(THubSection Section) const
{
    return FSections[static_cast<size_t>(Index(Section))].Page;
}

// A section needs a page. LoginScreen is allowed only while FGarena is false, and
// GarenaLimitations only while it is true. Every other section is allowed as soon as its page
// exists.
bool THubForm::SectionAllowed(THubSection Section) const
{
    if (!HasSection(Section))
        return false;
    if (Section == THubSection::LoginScreen)
        return !FGarena;
    if (Section == THubSection::GarenaLimitations)
        return FGarena;
    return true;
}

// Re-reads FGarena and recomputes which menu entries show. A group shows when at least one of its
// sections is allowed, and Home always shows. UpdateHeight follows each visibility change. If the
// active section stops being allowed, for example the login screen after the game folder changes,
// the form falls back to Home.
void THubForm::ApplyGameFolder()
{
    FGarena = GamePaths().IsGarena;
    std::array<bool, GroupCount> GroupUsed{};
    GroupUsed[0] = true;
    for (int I = 1; I < HubSectionCount; ++I) {
        const bool Shown = SectionAllowed(static_cast<THubSection>(I));
        if (auto* Entry = FSections[static_cast<size_t>(I)].Entry) {
            Entry->setVisible(Shown);
            if (Shown)
                GroupUsed[static_cast<size_t>(Sections[static_cast<size_t>(I)].Group)] = true;
        }
    }
    for (int I = 0; I < GroupCount; ++I) {
        auto* Item = FMenu->Items()[static_cast<size_t>(I)];
        Item->setVisible(GroupUsed[static_cast<size_t>(I)]);
        Item->UpdateHeight();
    }
    if (!SectionAllowed(FActiveSection) && FActiveSection != THubSection::Home)
        ActivateSection(THubSection::Home);
}

// Sections that are not allowed are ignored. The active section is set before ShowSectionPages, so
// both the page being left and the target stay shown for the slide. Home has no sub-item, so its
// Entry is null, and activating Home also clears the active group.
void THubForm::ActivateSection(THubSection Section)
{
    if (!SectionAllowed(Section))
        return;
    FActiveSection = Section;
    // The page being left stays shown until the strip has slid past it.
    ShowSectionPages(true);
    FSectionSlide->SlideTo(Index(Section));
    FMenu->ActivateSubItem(FSections[static_cast<size_t>(Index(Section))].Entry);
    if (Section == THubSection::Home)
        FMenu->ActivateItem(nullptr);
}

void THubForm::PlaceSections()
{
    const int Width = FSectionArea->width();
    const int Height = FSectionArea->height();
    FSectionStrip->resize(Width * HubSectionCount, Height);
    for (int I = 0; I < HubSectionCount; ++I)
        if (QWidget* Page = FSections[static_cast<size_t>(I)].Page)
            Page->setGeometry(I * Width, 0, Width, Height);
    // A resize during a slide: the position is in sections, so it ends where it should.
    MoveSectionStrip(FSectionSlide ? FSectionSlide->Value() : Index(FActiveSection));
}

// Position in sections times the area width, negated. For example, 2.5 with a 1000 px area puts
// the strip at x = -2500, showing the right half of page 2 and the left half of page 3.
void THubForm::MoveSectionStrip(double Position)
{
    FSectionStrip->move(-static_cast<int>(std::lround(Position * FSectionArea->width())), 0);
}

// Called only at the start of a slide (InView true) and on arrival (false), not on every step.
// Sliding from 2 to 5, the start shows page 2 (|2 − 2| = 0) and page 5 (active); pages 3 and 4
// (distance ≥ 1) stay hidden.
void THubForm::ShowSectionPages(bool InView)
{
    // Sections passed on the way stay hidden: showing them would start what their pages do
    // when shown, for a frame or two.
    const double Position = FSectionSlide->Value();
    for (int I = 0; I < HubSectionCount; ++I)
        if (QWidget* Page = FSections[static_cast<size_t>(I)].Page)
            Page->setVisible(I == Index(FActiveSection) || (InView && std::abs(I - Position) < 1.0));
}

// True while the section strip, the menu or one of the menu's own animations is moving.
bool THubForm::Sliding() const
{
    return FSectionSlide->Running() || FMenuSlide->Running() || FMenu->Sliding();
}

// Only the sign of Distance counts. The loop steps one section at a time, skips sections that are
// not allowed, and activates the first allowed one. At either end nothing happens, so a Distance
// of 3 still moves only to the next allowed section.
void THubForm::Navigate(int Distance)
{
    if (Distance == 0)
        return;
    const int Step = Distance < 0 ? -1 : 1;
    for (int I = Index(FActiveSection) + Step; I >= 0 && I < HubSectionCount; I += Step)
        if (SectionAllowed(static_cast<THubSection>(I))) {
            ActivateSection(static_cast<THubSection>(I));
            return;
        }
}

void THubForm::SubItemClicked(Halix::TNavigationMenuSubItem* Item)
{
    // Section() is the index BuildMenu gave the sub-item.
    ActivateSection(static_cast<THubSection>(Item->Section()));
}

void THubForm::ItemClicked(Halix::TNavigationMenuItem* Item)
{
    // The Home group has no sub-items, so clicking it goes straight to the Home section.
    if (Item == FHomeItem) {
        ActivateSection(THubSection::Home);
        return;
    }
    // A second click closes the open group.
    FMenu->ActivateItem(Item->Active() ? nullptr : Item);
}

// The menu is placed at the slide's current value before it is shown, so it appears where it is
// rather than jumping. Pointer polling runs only while it is open. Closing leaves the hide to the
// slide's arrival callback.
void THubForm::SetMenuVisible(bool Visible)
{
    FMenuOpen = Visible;
    if (Visible) {
        PlaceMenu();
        FMenu->show();
        FMenu->raise();
        FMenuPointerTimer->start();
    } else {
        FMenuPointerTimer->stop();
    }
    FMenuSlide->SlideTo(Visible ? 1.0 : 0.0);
}

void THubForm::CheckMenuPointer(const QPoint& GlobalPosition)
{
    if (!MenuVisible() || !centralWidget())
        return;
    // Moving into the left half of what the menu leaves free closes it; a pointer outside the
    // window does not.
    // The menu's place once it has slid in.
    const QPoint Point = centralWidget()->mapFromGlobal(GlobalPosition);
    // For example, with a central widget 1200 wide and a MenuWidth of 300, MenuLeft is 900, and
    // the menu closes once the pointer is left of x = 450.
    const int MenuLeft = centralWidget()->width() - Halix::TNavigationMenu::MenuWidth;
    if (centralWidget()->rect().contains(Point) && Point.x() < MenuLeft / 2)
        SetMenuVisible(false);
}

void THubForm::PlaceMenu()
{
    // resizeEvent can run before BuildMenu or the menu slide exist.
    if (!FMenu || !FMenuSlide || !centralWidget())
        return;
    const QRect Area = centralWidget()->rect();
    // Visible width of the menu. For example, with a slide value of 0.5 and a MenuWidth of 300,
    // 150 px show at the right edge. The height fills the space below the header, never below 0.
    const auto InSight =
        static_cast<int>(std::lround(Halix::TNavigationMenu::MenuWidth * FMenuSlide->Value()));
    FMenu->setGeometry(Area.width() - InSight, HeaderHeight, Halix::TNavigationMenu::MenuWidth,
                       std::max(0, Area.height() - HeaderHeight));
}

// ---- Notices ----

void THubForm::SetInfo(const std::string& Id, const std::string& InfoMessage,
                       std::function<std::string()> OnLocalize, std::function<void()> OnChange)
{
    // A dismissed id is checked first, so it never replaces the notice on show. Any other call
    // replaces the current notice, since there is one slot. The Change button shows only when a
    // callback is given.
    const auto Ids = DismissedIds();
    if (std::find(Ids.begin(), Ids.end(), Id) != Ids.end())
        return;
    FInfoId = Id;
    FInfoMessage = InfoMessage;
    FInfoOnLocalize = std::move(OnLocalize);
    FInfoOnChange = std::move(OnChange);
    ShowInfoText();
    FChangeButton->setVisible(static_cast<bool>(FInfoOnChange));
    FNoticeBar->show();
}

void THubForm::HideInfo(const std::string& Id)
{
    // Acts only when Id names the notice on show, so an older id cannot hide a newer notice.
    if (FInfoId.empty() || Id != FInfoId)
        return;
    FInfoId.clear();
    FInfoMessage.clear();
    FInfoOnLocalize = nullptr;
    FInfoOnChange = nullptr;
    FNoticeBar->hide();
}

std::string THubForm::InfoId() const
{
    // Empty while no notice is shown.
    return FInfoId;
}

void THubForm::ShowInfoText()
{
    // OnLocalize wins when given. Otherwise the message is treated as a translation key that is
    // its own fallback. Translate calls this again after a language change.
    if (FInfoId.empty())
        return;
    const std::string Text =
        FInfoOnLocalize ? FInfoOnLocalize() : Halix::Translate(FInfoMessage, FInfoMessage);
    FNoticeLabel->setText(QString::fromStdString(Text));
}

// ---- Status area ----

void THubForm::UpdatePing(std::optional<int32_t> Milliseconds)
{
    // Kept so Translate can redraw the label in a new language without a new measurement.
    FPing = Milliseconds;
    // Region name of the default account's server, upper-cased for the label.
    const std::string Region = Halix::UpperCase(RiotNameOf(DefaultAccount().Server));
    FPingLabel->setText(Tr("StatusBox.PingEstimate", "Ping estimate") + " (" +
                        QString::fromStdString(Region) + "):");
    // nullopt, meaning no measurement yet, shows "?".
    FPingValue->setText(FPing ? QString::number(*FPing) + " ms" : QStringLiteral("?"));
}

void THubForm::SetOnReloadPing(std::function<void()> Proc)
{
    // An empty function hides the reload button again.
    FOnReloadPing = std::move(Proc);
    FPingReload->setVisible(static_cast<bool>(FOnReloadPing));
}

void THubForm::ShowUpdateState(const TUpdateState& State, const TUpdateBanner& Banner)
{
    // Offer means an update is available and not being downloaded. The banner's Action text then
    // shows as the button; otherwise it shows as a line in the banner's colour, and only when not
    // empty.
    const bool Offer = State.Status == TUpdateStatus::Available && !State.UpdateDownloading;
    FUpdateTitle->setText(QString::fromStdString(Banner.Title));
    FUpdateTitle->setVisible(!Banner.Title.empty());
    FUpdateAction->setText(QString::fromStdString(Banner.Action));
    FUpdateAction->setVisible(Offer);
    FUpdateText->setText(QString::fromStdString(Banner.Action));
    SetColours(FUpdateText, std::nullopt, Banner.Colour);
    FUpdateText->setVisible(!Offer && !Banner.Action.empty());
    FUpdateProgress->setVisible(Banner.ProgressVisible);
}

void THubForm::ShowUpdateProgress(int64_t Received, int64_t Total)
{
    // An unknown or zero total is ignored, so the bar keeps its value.
    if (Total <= 0)
        return;
    // For example, 3,500,000 of 10,000,000 bytes gives 35. The clamp keeps a Received above Total
    // at 100.
    const auto Percent = std::clamp<int64_t>(Received * 100 / Total, 0, 100);
    FUpdateProgress->setValue(static_cast<int>(Percent));
}

void THubForm::OpenUrl(const std::string& Url)
{
    // fromUserInput turns an address without a scheme into a web URL and a local path into a file
    // URL.
    const QUrl Target = QUrl::fromUserInput(QString::fromStdString(Url));
    if (!QDesktopServices::openUrl(Target))
        Tell("Could not open \"" + Url + "\": no browser or file manager answered. Open it by hand.");
}

// ---- Links and hand-over ----

std::optional<std::string> THubForm::ImportIdOf(const std::string& ImportString)
{
    // The length is checked on the raw input, before any trimming.
    if (ImportString.size() > MaxLinkLength)
        return std::nullopt;
    std::string Text = Halix::Trim(ImportString);
    Text.erase(0, Text.find_first_not_of('"'));
    Text.erase(Text.find_last_not_of('"') + 1);
    Text = Halix::ReplaceAll(Text, "quillane2:", "");
    Text.erase(0, Text.find_first_not_of('/'));
    Text.erase(Text.find_last_not_of('/') + 1);
    const auto Underscore = Text.find('_');
    if (Underscore == std::string::npos || Underscore == 0 || Underscore + 1 == Text.size())
        return std::nullopt;
    const std::string Game = Text.substr(0, Underscore);
    // The game id must be all digits; the check at the underscore already refuses an empty one.
    if (!std::all_of(Game.begin(), Game.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return std::nullopt;
    // RiotNameOf answers "euw" for a spelling it does not know: such a link would import a game
    // of another region.
    const std::string Region = Halix::LowerCase(Text.substr(Underscore + 1));
    // The row found is accepted only when the region equals one of its four names,
    // case-insensitively. A region with a further underscore matches none. The result always uses
    // the row's upper-cased RiotName, for example "123456_EUW".
    const TServerInfo& Row = RegionTable()[static_cast<size_t>(RegionIndex(Region))];
    if (Region != Halix::LowerCase(Row.RiotName) && Region != Halix::LowerCase(Row.ServerName) &&
        Region != Halix::LowerCase(Row.FileName) && Region != Halix::LowerCase(Row.LRFName))
        return std::nullopt;
    return Game + "_" + Halix::UpperCase(Row.RiotName);
}

void THubForm::ImportReplay(const std::string& ImportString)
{
    // The game list is shown first, so the user sees where the import goes even when the link is
    // refused.
    if (HasSection(THubSection::GameList))
        ActivateSection(THubSection::GameList);
    const auto ImportId = ImportIdOf(ImportString);
    if (!ImportId) {
        // The log keeps at most MaxLinkLength characters; the message to the user shows at most
        // 120.
        Halix::Log("Import link refused: " + ImportString.substr(0, MaxLinkLength));
        Tell("The link \"" + ImportString.substr(0, 120) +
             "\" names no game. A replay link looks like quillane2:<game id>_<region>.");
        return;
    }
    Halix::Log("Import link: " + *ImportId);
    if (!FOnImportReplay) {
        Tell("The replay " + *ImportId +
             " cannot be imported: this build has no game list to import it into.");
        return;
    }
    FOnImportReplay(*ImportId);
}

void THubForm::SetOnImportReplay(std::function<void(const std::string&)> Proc)
{
    FOnImportReplay = std::move(Proc);
}

void THubForm::OpenArgument(const std::string& Argument)
{
    // Brings the window back from the tray or from minimised and to the front before handling the
    // argument.
    if (isHidden() || isMinimized())
        ShowFromTray();
    raise();
    activateWindow();
    // "quillane2:" anywhere in the argument makes it a replay link; anything else goes to
    // OpenHandedArgument.
    if (Argument.find("quillane2:") != std::string::npos)
        ImportReplay(Argument);
    else
        OpenHandedArgument(Argument);
}

void THubForm::Tell(const std::string& Text)
{
    ShowMessage(Text);
}

// ---- Commands ----

void THubForm::OpenCommandBox()
{
    // Does nothing when CanAskTheUser says no dialog may be shown. Cancel or a blank entry does
    // nothing either, and the trimmed command's answer is shown in a message box.
    if (!CanAskTheUser())
        return;
    bool Ok = false;
    const QString Command =
        QInputDialog::getText(this, Tr("General.ApplicationCommand", "Application command"),
                              Tr("General.Command", "Command"), QLineEdit::Normal, {}, &Ok);
    if (!Ok || Command.trimmed().isEmpty())
        return;
    QMessageBox::information(this, QString::fromUtf8(ApplicationName),
                             QString::fromStdString(RunCommand(Command.trimmed().toStdString())));
}

std::string THubForm::RunCommand(const std::string& Command)
{
    // Commands match exactly and case-sensitively.
    if (Command == "LogDatabaseConnectionInfo") {
        TDatabase* Database = MatchDatabase();
        if (!Database)
            return "No match database is open; the log of this start says why.";
        Halix::Log("Database connection info: " + Database->ConnectionReport());
        return "Connection info logged successfully";
    }
    if (Command == "ReloadTranslation") {
        // A stored language file takes priority over the stored language; without settings,
        // language 0 is loaded. TranslateAll follows.
        if (HasSettings() && Halix::SettingExists(Settings(), SettingKey::LanguageFile))
            Halix::LoadLanguageFile(Halix::ReadSetting(Settings(), SettingKey::LanguageFile));
        else
            Halix::LoadLanguage(HasSettings() ? Halix::ReadSetting(Settings(), SettingKey::Language) : 0);
        Halix::TranslateAll();
        return "Translation reloaded";
    }
    // The unknown command is echoed cut to 80 characters.
    return "Unknown command \"" + Command.substr(0, 80) +
           "\". Known commands: LogDatabaseConnectionInfo, ReloadTranslation.";
}

// ---- Translations ----

void THubForm::Translate()
{
    // Redraws every text this form owns. It runs from the constructor and from the translation
    // registration.
    for (int I = 0; I < GroupCount; ++I)
        FMenu->Items()[static_cast<size_t>(I)]->SetCaption(
            Tr(Groups[static_cast<size_t>(I)].Key, Groups[static_cast<size_t>(I)].Caption));
    for (int I = 1; I < HubSectionCount; ++I) {
        const auto& Info = Sections[static_cast<size_t>(I)];
        auto* Entry = FSections[static_cast<size_t>(I)].Entry;
        Entry->SetTitle(Tr(std::string(Info.Key) + ".Title", Info.Title));
        Entry->SetDescription(Tr(std::string(Info.Key) + ".Description", Info.Description));
    }
    // Found by object name, since no pointer is kept; once the program's own home page has
    // replaced the label, it is no longer found.
    if (auto* Home = findChild<QLabel*>(QStringLiteral("HomeHint")))
        Home->setText(
            Tr("Home.Hint", "Choose a page from the menu at the top right (\u2630) or with the arrow keys."));
    FChangeButton->setText(Tr("General.Change", "Change"));
    FDismissButton->setText(Tr("General.Dismiss", "Dismiss"));
    FAdArea->setText(Tr("StatusBox.NoAdAvailable", ""));
    FPingReload->setText(Tr("Watch.Spectate.Reload", "Reload"));
    // Redraws the ping label in the new language with the stored value.
    UpdatePing(FPing);
    ShowInfoText();
    ShowUpdateState(TUpdate::State(), UpdateBanner(TUpdate::State()));
}

// ---- Geometry ----

QRect THubForm::PlacedOnScreen(const QRect& Frame)
{
    // Enough of the window must be on a screen to grab it by its title bar.
    const int NeedWidth = std::min(100, Frame.width());
    const int NeedHeight = std::min(40, Frame.height());
    // The frame is kept if any screen's available area overlaps it by at least 100×40, or by the
    // whole window if that is smaller.
    for (const QScreen* Screen : QGuiApplication::screens()) {
        const QRect Common = Frame.intersected(Screen->availableGeometry());
        if (Common.width() >= NeedWidth && Common.height() >= NeedHeight)
            return Frame;
    }
    // Otherwise the frame is centred on the primary screen. A frame larger than the screen is
    // pushed down and right so its top-left edge, with the title bar, stays on it. For example,
    // 1600×1000 on a 1280×800 area centres at top −100 and is moved to the area's top.
    QRect Centred = Frame;
    if (const QScreen* Primary = QGuiApplication::primaryScreen()) {
        const QRect Area = Primary->availableGeometry();
        Centred.moveCenter(Area.center());
        if (Centred.top() < Area.top())
            Centred.moveTop(Area.top());
        if (Centred.left() < Area.left())
            Centred.moveLeft(Area.left());
    }
    return Centred;
}

void THubForm::ApplyStoredGeometry()
{
    // Falls back on a 1280×800 area when there is no primary screen.
    const QScreen* Primary = QGuiApplication::primaryScreen();
    const QRect Area = Primary ? Primary->availableGeometry() : QRect(0, 0, 1280, 800);
    int Width = 0;
    QPoint Position;
    // Only the stored width and position are read. The height always follows from the width
    // through the aspect ratio.
    if (HasSettings() && Halix::SettingExists(Settings(), SettingKey::WindowWidth)) {
        Width = std::max(MinimumClientWidth, Halix::ReadSetting(Settings(), SettingKey::WindowWidth));
        Width = std::min(Width, 16384); // a value no screen has: the file was edited or broken
        Position = QPoint(Halix::ReadSetting(Settings(), SettingKey::WindowLeft),
                          Halix::ReadSetting(Settings(), SettingKey::WindowTop));
    } else {
        // With no stored size, the width is 80% of the screen, but small enough that the height
        // stays within 90% of it. For example, with an aspect of 16:9 on 3440×1440: 2752 wide
        // would be 1548 tall, above 1296, so the width becomes 2304 and the height 1296. The
        // window is centred.
        Width = std::max(MinimumClientWidth, Area.width() * 8 / 10);
        // A very wide screen would give a window taller than the screen.
        const int MaxHeight = Area.height() * 9 / 10;
        if (Width / AspectRatio > MaxHeight)
            Width = std::max(MinimumClientWidth, static_cast<int>(MaxHeight * AspectRatio));
        const int Height = static_cast<int>(std::lround(Width / AspectRatio));
        Position =
            QPoint(Area.left() + (Area.width() - Width) / 2, Area.top() + (Area.height() - Height) / 2);
    }
    const QSize Client(Width, static_cast<int>(std::lround(Width / AspectRatio)));
    resize(Client);
    // PlacedOnScreen brings back a stored position on a screen that is no longer there.
    move(PlacedOnScreen(QRect(Position, Client)).topLeft());
}

void THubForm::resizeEvent(QResizeEvent* Event)
{
    QMainWindow::resizeEvent(Event);
    PlaceMenu();
    // Keeps height = width / AspectRatio except when maximised or full screen. The 1 px tolerance
    // absorbs rounding. FAdjustingAspect stops the resize event caused by the correction from
    // correcting again. For example, with an aspect of 2, a drag to 1000×530 snaps back to
    // 1000×500.
    if (!FAdjustingAspect && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        const int Expected = static_cast<int>(std::lround(width() / AspectRatio));
        if (std::abs(height() - Expected) > 1) {
            FAdjustingAspect = true;
            resize(width(), Expected);
            FAdjustingAspect = false;
        }
    }
    ScheduleGeometryWrite();
}

void THubForm::moveEvent(QMoveEvent* Event)
{
    QMainWindow::moveEvent(Event);
    // Moves, like resizes, save the geometry only after the debounce.
    ScheduleGeometryWrite();
}

void THubForm::ScheduleGeometryWrite()
{
    // A drag resizes many times a second; the settings file is written once it stops.
    if (FFinishedInitializing)
        FGeometryTimer->start();
}

void THubForm::WriteGeometry()
{
    // Only the normal window state is written, so a maximised size never replaces the normal one.
    // Nothing is written before FirstShow has finished.
    if (!HasSettings() || !FFinishedInitializing || windowState() != Qt::WindowNoState)
        return;
    auto& Store = Settings();
    Halix::WriteSetting(Store, SettingKey::WindowWidth, width());
    Halix::WriteSetting(Store, SettingKey::WindowHeight, height());
    Halix::WriteSetting(Store, SettingKey::WindowLeft, pos().x());
    Halix::WriteSetting(Store, SettingKey::WindowTop, pos().y());
}

// ---- Showing, tray, closing ----

void THubForm::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    // Only the first show runs FirstShow; later shows, for example from the tray, do not.
    if (FRunOnce)
        return;
    FRunOnce = true;
    // Posted: the window is on the screen before the rest of the start runs.
    QTimer::singleShot(0, this, &THubForm::FirstShow);
}

void THubForm::FirstShow()
{
    // The window starts hidden if it was in the tray when the program last ran.
    if (HasSettings() && Halix::ReadSetting(Settings(), SettingKey::MinimizedToTray)) {
        if (TrayAvailable()) {
            Halix::WriteSetting(Settings(), SettingKey::MinimizedToTray, true);
            hide();
        } else {
            // Hiding into a tray that does not exist would leave no way back to the window.
            Halix::Log("The desktop has no tray: the window stays shown");
        }
    }
    // The first picture shows the active section in place, without a slide to it.
    ActivateSection(FActiveSection);
    // Jumps the slide started by ActivateSection to its end, which also runs its arrival callback.
    FSectionSlide->Finish();
    // From here on, moves and resizes are saved.
    FFinishedInitializing = true;
    if (FOnFirstShown)
        FOnFirstShown();
}

void THubForm::CreateTrayIcon()
{
    // Without a tray no icon is made; TrayAvailable tries again later.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    FTray = new QSystemTrayIcon(windowIcon(), this);
    FTray->setToolTip(windowTitle());
    // A single click or double click on the icon brings the window back.
    connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick)
            ShowFromTray();
    });
    FTray->show();
}

bool THubForm::TrayAvailable()
{
    // A panel may start after the program, or go away while it runs.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    // Creates the icon late when the tray appeared after start-up.
    if (!FTray)
        CreateTrayIcon();
    return FTray != nullptr;
}

void THubForm::changeEvent(QEvent* Event)
{
    QMainWindow::changeEvent(Event);
    // Acts only on the change into minimised, not on other state changes or on one that was
    // already minimised.
    if (Event->type() != QEvent::WindowStateChange || !isMinimized() ||
        (static_cast<QWindowStateChangeEvent*>(Event)->oldState() & Qt::WindowMinimized))
        return;
    if (!HasSettings() || !Halix::ReadSetting(Settings(), SettingKey::MinimizeTray))
        return;
    if (!TrayAvailable()) {
        // Hidden into a tray that does not exist, the window could not be brought back.
        Halix::Log("The desktop has no tray: the window is minimised instead");
        return;
    }
    // The flag makes the next start hide into the tray too, through FirstShow; ShowFromTray clears
    // it.
    Halix::WriteSetting(Settings(), SettingKey::MinimizedToTray, true);
    // Hidden once the window system has finished minimising; the tray shows it normal again.
    QTimer::singleShot(0, this, [this] {
        if (isMinimized())
            hide();
    });
}

void THubForm::ShowFromTray()
{
    // showNormal restores a window that is hidden as well as one that is minimised.
    if (HasSettings() && Halix::ReadSetting(Settings(), SettingKey::MinimizedToTray))
        Halix::WriteSetting(Settings(), SettingKey::MinimizedToTray, false);
    showNormal();
    raise();
    activateWindow();
}

bool THubForm::ConfirmClose()
{
    // The session ending does not wait for an answer.
    const bool Recording = FRecordingRunning ? FRecordingRunning() : TReplayRecorder::RecordingsOngoing();
    // Closing goes ahead when no recording runs. FRecordingRunning, when set, decides that instead
    // of the recorder.
    if (qApp->isSavingSession() || !Recording)
        return true;
    // A preset answer skips the question.
    if (FCloseAnswer)
        return *FCloseAnswer;
    // When no dialog may be shown, closing goes ahead.
    if (!CanAskTheUser())
        return true;
    const auto Answer = QMessageBox::question(
        this, QString::fromUtf8(ApplicationName),
        Tr("General.CloseConfirmation", "A game is still being recorded. Closing [AppName] now will end "
                                        "the recording. Do you really want to close?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button, so Enter keeps the window open.
    return Answer == QMessageBox::Yes;
}

void THubForm::closeEvent(QCloseEvent* Event)
{
    // A refused close leaves the window as it was.
    if (!ConfirmClose()) {
        Event->ignore();
        return;
    }
    // The pending delayed write is dropped and the geometry is written now, so the last move or
    // resize is not lost.
    FGeometryTimer->stop();
    WriteGeometry();
    if (FTray)
        FTray->hide();
    QMainWindow::closeEvent(Event);
}

// Installed on the whole application, so it sees events of every object. The section area's resize
// places the pages again. Entering the toggle opens the menu. Bare Left or Right, with only the
// keypad modifier allowed, navigates within this window and is consumed. A press outside the menu
// and the toggle closes the menu. The toggle is left out so that its own click handler decides.
// Everything else goes on to its receiver.
bool THubForm::eventFilter(QObject* Watched, QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::Resize:
        if (Watched == FSectionArea)
            PlaceSections();
        break;
    case QEvent::Enter:
        if (Watched == FMenuToggle && !MenuVisible())
            SetMenuVisible(true);
        break;
    case QEvent::KeyPress: {
        const auto* Key = static_cast<QKeyEvent*>(Event);
        auto* Widget = qobject_cast<QWidget*>(Watched);
        // Keys in other windows, such as dialogs, pass through unchanged.
        if ((Key->key() != Qt::Key_Left && Key->key() != Qt::Key_Right) ||
            (Key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !Widget || Widget->window() != this)
            break;
        // The focus widget decides, so a caret in a text field keeps the arrow keys.
        if (IsTextField(QApplication::focusWidget()))
            break;
        Navigate(Key->key() == Qt::Key_Left ? -1 : 1);
        return true;
    }
    case QEvent::MouseButtonPress:
        // A click outside the open menu closes it.
        if (MenuVisible()) {
            auto* Widget = qobject_cast<QWidget*>(Watched);
            if (Widget && Widget->window() == this && Widget != FMenu && !FMenu->isAncestorOf(Widget) &&
                Widget != FMenuToggle)
                SetMenuVisible(false);
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

} // namespace Qorva
