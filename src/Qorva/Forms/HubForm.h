#pragma once
// The main window: a header with the logo and the notice bar, the sections (pages) of the
// program switched by a navigation menu or the arrow keys, and a bottom area with the update
// status and the ping estimate. It keeps the aspect ratio of its design size, remembers its
// geometry, owns the tray icon (where the desktop has a tray), asks before closing during a
// recording and takes "quillane2:" links and replay files handed over by a second start.
// GUI thread only.
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Signal.h"
#include "Qorva/Classes/Notices.h"
#include "Qorva/Classes/Update.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QPoint;
class QTimer;
class QToolButton;

namespace Halix {
class TSlide;
class TNavigationMenu;
class TNavigationMenuItem;
class TNavigationMenuSubItem;
} // namespace Halix

namespace Qorva {

namespace SettingKey {
// The client area's size and the frame's position of the main window.
inline const Halix::TSettingKey<int32_t> WindowWidth{"General", "Width", 0};
inline const Halix::TSettingKey<int32_t> WindowHeight{"General", "Height", 0};
inline const Halix::TSettingKey<int32_t> WindowLeft{"General", "Left", 0};
inline const Halix::TSettingKey<int32_t> WindowTop{"General", "Top", 0};
// The general settings' choice: minimising hides the window into the tray (where there is one).
inline const Halix::TSettingKey<bool> MinimizeTray{"General", "MinimizeTray", false};
// The window is in the tray now (it starts there next time).
inline const Halix::TSettingKey<bool> MinimizedToTray{"General", "MinimizedToTray", false};
// Comma list of the notice ids the user dismissed for good.
inline const Halix::TSettingKey<std::string> DismissedInfo{"General", "DismissedInfo", ""};
} // namespace SettingKey

// The sections in their order from left to right (the arrow keys move along it).
enum class THubSection {
    Home,
    GeneralSettings,
    OverlaySettings,
    ReplaySettings,
    GameList,
    Charts,
    Performance,
    GameFilter,
    Spectate,
    Streams,
    LoginScreen,
    ItemSets,
    SummonerIcons,
    Tutorial,
    Contact,
    Donations,
    Changelog,
    GarenaLimitations,
    Credits,
};
inline constexpr int HubSectionCount = static_cast<int>(THubSection::Credits) + 1;

// No Q_OBJECT: it declares no signals or slots (and moc cannot read the core's headers).
class THubForm final : public QMainWindow, public IUpdateView, public INoticeView {
  public:
    // The design size: the window keeps its aspect ratio.
    static constexpr int DesignWidth = 960;
    static constexpr int DesignHeight = 600;
    static constexpr int MinimumClientWidth = 300;

    explicit THubForm(QWidget* Parent = nullptr);
    ~THubForm() override;

    // Runs once, on the GUI thread, right after the window first showed: the rest of the start.
    void SetOnFirstShown(std::function<void()> Proc) { FOnFirstShown = std::move(Proc); }
    // True once the first showing has run.
    bool ApplicationRunning() const { return FFinishedInitializing; }

    // Gives Section its page (the window owns it from then on) and shows its menu entry; a
    // section without a page has no entry and the arrow keys pass it by.
    void AddSection(THubSection Section, QWidget* Page);
    bool HasSection(THubSection Section) const;
    THubSection ActiveSection() const { return FActiveSection; }
    // Shows Section (one that has a page) and marks its menu entry. The sections lie side by
    // side and slide to the active one (0.2 s); ActiveSection changes at once.
    void ActivateSection(THubSection Section);
    // Moves to the next section with a page to the left (-1) or right (+1).
    void Navigate(int Distance);
    // The menu panel sliding in from the right; MenuVisible is the state it slides to.
    void SetMenuVisible(bool Visible);
    bool MenuVisible() const { return FMenuOpen; }
    // Whether the sections, the menu panel or a menu group are still sliding.
    bool Sliding() const;
    // The open menu closes when the pointer moves into the left half of the area left of it
    // (checked every 100 ms with the pointer's position while the menu is open).
    void CheckMenuPointer(const QPoint& GlobalPosition);

    // A notice in the header, unless Id was dismissed for good: OnLocalize's text when given,
    // else the translation of InfoMessage (which is its own default). "Change" runs OnChange
    // (shown only with one) and hides the notice; "Dismiss" remembers Id and hides it.
    void SetInfo(const std::string& Id, const std::string& InfoMessage,
                 std::function<std::string()> OnLocalize = {}, std::function<void()> OnChange = {});
    // Hides the notice only when it is the one with Id.
    void HideInfo(const std::string& Id);
    // The notice shown now; empty when none.
    std::string InfoId() const;

    // INoticeView: the services' notices are the bar's (accepting runs "Change").
    void ShowNotice(const std::string& Key, const std::string& Text, std::function<void()> OnAccept) override
    {
        SetInfo(Key, Text, {}, std::move(OnAccept));
    }
    void HideNotice(const std::string& Key) override { HideInfo(Key); }
    std::string ShownNotice() const override { return InfoId(); }

    // The ping row: the value in milliseconds, or "?" without one.
    void UpdatePing(std::optional<int32_t> Milliseconds);
    // What the ping row's "Reload" button does; the button shows only with one.
    void SetOnReloadPing(std::function<void()> Proc);

    // A "quillane2:" link: the game list section is shown and the link's import id goes to the
    // import hook. A link that names no game is refused with a message.
    void ImportReplay(const std::string& ImportString);
    // The import id of a link ("<game>_<REGION>", the region in the table's spelling); none
    // when the link names no game.
    static std::optional<std::string> ImportIdOf(const std::string& ImportString);
    // Where ImportReplay hands the import id (the game list's remote-replay import).
    void SetOnImportReplay(std::function<void(const std::string& ImportId)> Proc);
    // A replay file or link from the command line or a second start.
    void OpenArgument(const std::string& Argument);

    // Whether a replay recording runs (asked before closing); by default the recorder's own
    // registry (TReplayRecorder::RecordingsOngoing).
    void SetRecordingRunning(std::function<bool()> Proc) { FRecordingRunning = std::move(Proc); }
    // For tests: the answer to the close question instead of asking.
    void SetCloseAnswer(std::optional<bool> Answer) { FCloseAnswer = Answer; }

    // The command box (Ctrl+R) runs Command; returns what the user is told.
    std::string RunCommand(const std::string& Command);

    // Where a window at Frame (the window's frame, stored position) lands: unchanged when it is
    // on a screen, else centred on the primary screen.
    static QRect PlacedOnScreen(const QRect& Frame);

    // IUpdateView
    void ShowUpdateState(const TUpdateState& State, const TUpdateBanner& Banner) override;
    void ShowUpdateProgress(int64_t Received, int64_t Total) override;
    void OpenUrl(const std::string& Url) override;

    // The parts tests look at.
    Halix::TNavigationMenu* Menu() const { return FMenu; }
    QWidget* NoticeBar() const { return FNoticeBar; }
    QLabel* Logo() const { return FLogo; }
    QLabel* NoticeLabel() const { return FNoticeLabel; }
    QPushButton* ChangeButton() const { return FChangeButton; }
    QPushButton* DismissButton() const { return FDismissButton; }
    QLabel* UpdateTitleLabel() const { return FUpdateTitle; }
    QLabel* UpdateTextLabel() const { return FUpdateText; }
    QPushButton* UpdateActionButton() const { return FUpdateAction; }
    QProgressBar* UpdateProgress() const { return FUpdateProgress; }
    QLabel* PingLabel() const { return FPingLabel; }
    QLabel* PingValue() const { return FPingValue; }
    QSystemTrayIcon* TrayIcon() const { return FTray; }
    QWidget* SectionPage(THubSection Section) const;

  protected:
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void BuildHeader(QWidget* Parent);
    void BuildBottom(QWidget* Parent);
    void BuildMenu();
    void ApplyStoredGeometry();
    void ScheduleGeometryWrite();
    void WriteGeometry();
    void PlaceMenu();
    // The pages side by side in the strip, and the strip at the slide's position.
    void PlaceSections();
    void MoveSectionStrip(double Position);
    // Shown: the active page and those in view; the others stay hidden as behind a stack.
    void ShowSectionPages(bool InView);
    // The tray exists now (created when a tray appeared since the start).
    bool TrayAvailable();
    void Translate();
    void FirstShow();
    void OpenCommandBox();
    void SubItemClicked(Halix::TNavigationMenuSubItem* Item);
    void ItemClicked(Halix::TNavigationMenuItem* Item);
    void CreateTrayIcon();
    void ShowFromTray();
    bool ConfirmClose();
    void ShowInfoText();
    void Tell(const std::string& Text);
    // Whether Section has a page and suits the installed game (the login screen belongs to the
    // publisher's client, the limitations notice to the other).
    bool SectionAllowed(THubSection Section) const;
    void ApplyGameFolder();

    struct TSectionSlot {
        QPointer<QWidget> Page;
        Halix::TNavigationMenuSubItem* Entry = nullptr;
    };
    std::array<TSectionSlot, HubSectionCount> FSections;
    THubSection FActiveSection = THubSection::Home;

    QWidget* FSectionArea = nullptr;              // the visible part of the strip
    QWidget* FSectionStrip = nullptr;             // all sections side by side, one area wide each
    std::unique_ptr<Halix::TSlide> FSectionSlide; // position in sections
    std::unique_ptr<Halix::TSlide> FMenuSlide;    // 0 out of sight, 1 fully in
    bool FMenuOpen = false;
    Halix::TNavigationMenu* FMenu = nullptr;
    Halix::TNavigationMenuItem* FHomeItem = nullptr;
    QToolButton* FMenuToggle = nullptr;
    QLabel* FLogo = nullptr;
    QWidget* FNoticeBar = nullptr;
    QLabel* FNoticeIcon = nullptr;
    QLabel* FNoticeLabel = nullptr;
    QPushButton* FChangeButton = nullptr;
    QPushButton* FDismissButton = nullptr;
    QLabel* FAdArea = nullptr;
    QLabel* FUpdateTitle = nullptr;
    QLabel* FUpdateText = nullptr;
    QPushButton* FUpdateAction = nullptr;
    QProgressBar* FUpdateProgress = nullptr;
    QLabel* FPingLabel = nullptr;
    QLabel* FPingValue = nullptr;
    QPushButton* FPingReload = nullptr;
    QSystemTrayIcon* FTray = nullptr;
    QTimer* FGeometryTimer = nullptr;
    QTimer* FMenuPointerTimer = nullptr; // runs while the menu is open

    std::string FInfoId;
    std::string FInfoMessage;
    std::function<std::string()> FInfoOnLocalize;
    std::function<void()> FInfoOnChange;
    std::optional<int32_t> FPing;

    std::function<void()> FOnFirstShown;
    std::function<void()> FOnReloadPing;
    std::function<void(const std::string&)> FOnImportReplay;
    std::function<bool()> FRecordingRunning;
    std::optional<bool> FCloseAnswer;
    Halix::TScopedConnection FTranslation;
    Halix::TScopedConnection FGameFolder;
    bool FGarena = false;
    bool FRunOnce = false;
    bool FFinishedInitializing = false;
    bool FAdjustingAspect = false;
};

} // namespace Qorva
