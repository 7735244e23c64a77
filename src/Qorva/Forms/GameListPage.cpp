/*
 * A Qt page that lists the games of the current filter in a table over TGameListModel, which reads
 * from FList, with a ten-slot scoreboard and a side panel for the selected game. Listings come
 * from DisplayValues, which reads at once, or RequestDisplayValues, which reads on a worker; both
 * go through ShowListing, which resets the model, reapplies the quick filter and selects the
 * remembered game again by id and region. A change of the current row runs ShowSelectedGame, which
 * fills the title, scoreboard, replay panel and share button. Uploads and imports run on
 * TManagedThread workers, one at a time through FTransfer. Their completion callbacks return early
 * once FAlive has expired.
 */
#include "Qorva/Forms/GameListPage.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Forms/GameListModel.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/QuillaneAPI.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/MakerServices.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <utility>

namespace Qorva {

namespace {

// Typing restarts a single-shot timer, so the list is filtered only after 700 ms without a
// keystroke.
constexpr int QuickFilterDelayMs = 700;
// Pixel width of the availability bar; ShowReplayPanel splits it between the green and red frames.
constexpr int AvailabilityBarWidth = 175;
// Minimum height of the screenshot label, and the height each screenshot is scaled to.
constexpr int ScreenshotHeight = 69;

// The bucket's progress reports (queued to the main thread) on a bar that may be gone by then.
// The bar counts in units that fit an int.
class TBarProgress final : public Halix::IProgressBar {
  public:
    // FBar is a QPointer, so it reads null once the bar is destroyed and the reports then do
    // nothing.
    explicit TBarProgress(QProgressBar* Bar) : FBar(Bar) {}
    void SetRange(int64_t Maximum) override
    {
        // Divides values so the maximum fits an int: 5,000,000,000 / 2,147,483,647 + 1 = 3, so the
        // range becomes 0..1,666,666,666; a maximum of 1000 gives a scale of 1.
        FScale = std::max<int64_t>(1, Maximum / std::numeric_limits<int>::max() + 1);
        if (FBar)
            FBar->setRange(0, static_cast<int>(Maximum / FScale));
    }
    void SetPosition(int64_t Position) override
    {
        // Positions past the maximum are clamped, so the bar stays full rather than overflowing
        // its range.
        if (FBar)
            FBar->setValue(static_cast<int>(std::min(Position / FScale, int64_t(FBar->maximum()))));
    }

  private:
    QPointer<QProgressBar> FBar;
    int64_t FScale = 1;
};

} // namespace

// A scoreboard slot: its lines centred, each cut with "…" to the slot's width (names are longer
// than a fifth of a team's panel on a narrow window); the whole text is the tooltip.
class TSlotLabel final : public QLabel {
  public:
    // An Ignored horizontal policy keeps the text from widening the slot, so the five stretch-1
    // slots share the panel evenly; a minimum width of 1 keeps the label from collapsing.
    explicit TSlotLabel(QWidget* Parent) : QLabel(Parent)
    {
        setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(1);
    }
    // The full lines are kept so that Elide can cut them again on each resize; the tooltip always
    // shows them uncut.
    void SetLines(const QStringList& Lines)
    {
        FLines = Lines;
        setToolTip(Lines.join('\n'));
        Elide();
    }
    // The uncut lines joined by spaces; ScoreboardText reads this.
    QString FullText() const { return FLines.join(' '); }

  protected:
    // Elision depends on the current width, so the text is rebuilt after every resize.
    void resizeEvent(QResizeEvent* Event) override
    {
        QLabel::resizeEvent(Event);
        Elide();
    }

  private:
    void Elide()
    {
        QStringList Shown;
        for (const QString& Line : FLines)
            Shown << fontMetrics().elidedText(Line, Qt::ElideRight, std::max(width() - 2, 1));
        setText(Shown.join('\n'));
    }
    QStringList FLines;
};

namespace {

// Translates Key with Halix::Translate, passing Default along, and converts the std::string result
// to a QString.
QString Tr(const char* Key, const char* Default)
{
    return QString::fromStdString(Halix::Translate(Key, Default));
}

} // namespace

// The message boxes, browser and playback set here are defaults that SetAsk, SetInform, SetOpenUrl
// and SetPlayReplay replace.
TGameListPage::TGameListPage(TDatabase& Database, QWidget* Parent)
    : QWidget(Parent), FDatabase(Database), FList(Database), FPlay(DefaultPlayReplay())
{
    FAsk = [this](const QString& Question) {
        // Only the Yes button counts as consent; any other answer, including closing the box,
        // returns false.
        return QMessageBox::question(this, QStringLiteral("Quillane2"), Question) == QMessageBox::Yes;
    };
    FInform = [this](const QString& Text) {
        QMessageBox::information(this, QStringLiteral("Quillane2"), Text);
    };
    FOpenUrl = [](const QString& Url) { QDesktopServices::openUrl(QUrl(Url)); };
    BuildLayout();
}

// Destroying FAlive with the page makes the weak pointers held by running workers expire, so their
// callbacks return without touching the page.
TGameListPage::~TGameListPage() = default;

// Builds all widgets and connections and ends with an empty panel. The left column, with the
// filter, table and scoreboard, takes three parts of the width for every one part of the side
// panel.
void TGameListPage::BuildLayout()
{
    setWindowTitle(Tr("Analysis.GameList.Title", "Replays"));
    auto* Root = new QHBoxLayout(this);
    auto* Left = new QVBoxLayout;
    Root->addLayout(Left, 3);

    auto* FilterRow = new QHBoxLayout;
    FilterRow->addWidget(new QLabel(Tr("Analysis.GameList.QuickFilter", "Quick filter")));
    FQuickFilter = new QLineEdit;
    FilterRow->addWidget(FQuickFilter, 1);
    auto* Clear = new QPushButton(Tr("Help.Contact.Clear", "Clear"));
    FilterRow->addWidget(Clear);
    Left->addLayout(FilterRow);

    // The model is a view on FList; the page changes FList only between BeginReset and EndReset.
    FModel = new TGameListModel(FList, this);
    FView = new QTableView;
    FView->setModel(FModel);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->verticalHeader()->hide();
    FView->verticalHeader()->setDefaultSectionSize(22);
    for (int32_t C = 0; C < GameListColumnCount; ++C)
        FView->setColumnWidth(C, GameListColumnWidth(C));
    FView->horizontalHeader()->setStretchLastSection(true);
    Left->addWidget(FView, 1);

    // The scoreboard: two team panels of five slots.
    auto* Scoreboard = new QHBoxLayout;
    // The labels are pushed team by team, so FSlots[0..4] are the first team and FSlots[5..9] the
    // second; ShowScoreboard maps Slot 1..10 onto them.
    for (int Team = 0; Team < 2; ++Team) {
        auto* Panel = new QFrame;
        Panel->setFrameShape(QFrame::StyledPanel);
        Panel->setMinimumHeight(96);
        auto* Slots = new QHBoxLayout(Panel);
        Slots->setContentsMargins(3, 3, 3, 3);
        Slots->setSpacing(4);
        for (int Slot = 0; Slot < 5; ++Slot) {
            auto* Label = new TSlotLabel(Panel);
            Slots->addWidget(Label, 1);
            FSlots.push_back(Label);
        }
        Scoreboard->addWidget(Panel);
    }
    Left->addLayout(Scoreboard);

    // The side panel of the selected game.
    auto* Side = new QVBoxLayout;
    Root->addLayout(Side, 1);
    FTitle = new QLineEdit;
    Side->addWidget(FTitle);
    FStart = new QPushButton(Tr("Analysis.GameList.StartReplay", "Start replay"));
    FDelete = new QPushButton(Tr("Analysis.GameList.DeleteMatch", "Delete game"));
    FDeleteAll = new QPushButton(Tr("Analysis.GameList.DeleteAllMatches", "Delete all filtered"));
    FNoReplay = new QLabel(Tr("Analysis.GameList.NoReplay", "No replay available for this game."));
    FNoReplay->setWordWrap(true);
    Side->addWidget(FNoReplay);
    // Holds the controls that only make sense for a local replay file; FNoReplay is shown instead
    // when there is none.
    FReplayPanel = new QWidget;
    auto* Replay = new QVBoxLayout(FReplayPanel);
    Replay->setContentsMargins(0, 0, 0, 0);
    Replay->addWidget(FStart);
    FShare = new QPushButton(Tr("Analysis.GameList.Upload", "Upload"));
    Replay->addWidget(FShare);
    Replay->addWidget(new QLabel(Tr("Analysis.GameList.ReplayAvailability", "Replay availability")));
    // The two bar frames are children placed by setGeometry in ShowReplayPanel, not by a layout,
    // inside this fixed-size box.
    auto* Bars = new QWidget;
    Bars->setFixedSize(AvailabilityBarWidth, 10);
    FGreenBar = new QFrame(Bars);
    FGreenBar->setStyleSheet(QStringLiteral("background: #3CB043"));
    FRedBar = new QFrame(Bars);
    FRedBar->setStyleSheet(QStringLiteral("background: #D0312D"));
    Replay->addWidget(Bars);
    FAvailable = new QLabel;
    FMissing = new QLabel;
    Replay->addWidget(FAvailable);
    Replay->addWidget(FMissing);
    auto* Shots = new QHBoxLayout;
    FScreenshotLeft = new QPushButton(QStringLiteral("<"));
    FScreenshot = new QLabel;
    FScreenshot->setMinimumHeight(ScreenshotHeight);
    FScreenshot->setAlignment(Qt::AlignCenter);
    FScreenshotRight = new QPushButton(QStringLiteral(">"));
    Shots->addWidget(FScreenshotLeft);
    Shots->addWidget(FScreenshot, 1);
    Shots->addWidget(FScreenshotRight);
    Replay->addLayout(Shots);
    Side->addWidget(FReplayPanel);
    FTransferLabel = new QLabel;
    FTransferLabel->hide();
    Side->addWidget(FTransferLabel);
    FProgress = new QProgressBar;
    FProgress->hide();
    Side->addWidget(FProgress);
    Side->addWidget(FDelete);
    Side->addWidget(FDeleteAll);
    Side->addStretch(1);

    FQuickFilterTimer = new QTimer(this);
    FQuickFilterTimer->setSingleShot(true);
    FQuickFilterTimer->setInterval(QuickFilterDelayMs);
    // A pending delay applies the filter only if the edit still has focus when the timer fires.
    connect(FQuickFilterTimer, &QTimer::timeout, this, [this] {
        if (FQuickFilter->hasFocus())
            ApplyQuickFilter();
    });
    connect(FQuickFilter, &QLineEdit::textChanged, this, [this] {
        // Typing waits for a pause; a change made otherwise (Clear) lists at once.
        if (FQuickFilter->hasFocus())
            FQuickFilterTimer->start();
        else
            ApplyQuickFilter();
    });
    // Return filters at once; ApplyQuickFilter stops the pending timer, so no second listing
    // follows.
    connect(FQuickFilter, &QLineEdit::returnPressed, this, &TGameListPage::ApplyQuickFilter);
    // clear() already emits textChanged. When that signal has listed the games, the explicit call
    // returns early, because the text then equals FList.QuickFilter().
    connect(Clear, &QPushButton::clicked, this, [this] {
        FQuickFilter->clear();
        ApplyQuickFilter();
    });
    // ToggleSort changes the sort, then the list is read again at once with the sort column and
    // mode held by FDatabase.
    connect(FView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Section) {
        FList.ToggleSort(Section);
        DisplayValues();
    });
    // Each change of the current row, by the user or by Select, refreshes the side panel and
    // scoreboard.
    connect(FView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowSelectedGame(); });
    connect(FView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& Index) {
        // The clicked row is played, whatever was selected before.
        if (Index.isValid() && (!SelectedRow() || *SelectedRow() != static_cast<size_t>(Index.row())))
            Select(static_cast<size_t>(Index.row()));
        PlaySelected();
    });
    connect(FStart, &QPushButton::clicked, this, &TGameListPage::PlaySelected);
    connect(FDelete, &QPushButton::clicked, this, &TGameListPage::DeleteSelected);
    connect(FShare, &QPushButton::clicked, this, &TGameListPage::Share);
    connect(FDeleteAll, &QPushButton::clicked, this, &TGameListPage::DeleteAllListed);
    connect(FTitle, &QLineEdit::textEdited, this, &TGameListPage::TitleEdited);
    connect(FTitle, &QLineEdit::editingFinished, this, &TGameListPage::TitleCommitted);
    // Clamped at 0, so pressing left on the first screenshot shows it again.
    connect(FScreenshotLeft, &QPushButton::clicked, this, [this] {
        FScreenshotIndex = std::max(FScreenshotIndex - 1, 0);
        ShowScreenshot();
    });
    // Clamped at the last screenshot; with no screenshots the bound is max(-1, 0) = 0.
    connect(FScreenshotRight, &QPushButton::clicked, this, [this] {
        FScreenshotIndex = std::min(FScreenshotIndex + 1, std::max(FScreenshotCount - 1, 0));
        ShowScreenshot();
    });
    ClearSelectedGame();
}

// Reads synchronously on the calling thread. Bumping FListings makes any worker read started
// before this one be dropped when it arrives.
void TGameListPage::DisplayValues()
{
    ++FListings;
    ShowListing(ReadGameList(FDatabase, FOptions, FDatabase.SortColumn, FDatabase.SortMode));
}

// At most one worker read runs at a time. Requests made meanwhile only set FReadAgain, so three
// requests during a read lead to exactly one more read, with the options and sort current when it
// starts.
void TGameListPage::RequestDisplayValues()
{
    if (FReading) {
        FReadAgain = true;
        return;
    }
    FReading = true;
    const uint64_t Listing = ++FListings;
    // Shared by the worker, which fills it, and the completion callback, which shows it.
    auto Result = std::make_shared<TGameListRead>();
    (void)Halix::TManagedThread::Spawn(
        [Database = &FDatabase, Options = FOptions, Column = FDatabase.SortColumn, Mode = FDatabase.SortMode,
         Result] { *Result = ReadGameList(*Database, Options, Column, Mode); },
        [this, Alive = std::weak_ptr<bool>(FAlive), Listing, Result] {
            // An expired pointer means the page is gone; nothing of it may be touched.
            if (Alive.expired() || Halix::ApplicationTerminating())
                return;
            FReading = false;
            // Example: this read got number 4, then DisplayValues showed listing 5 meanwhile; 4 !=
            // 5, so this older result is dropped.
            if (Listing == FListings) // no listing was shown since this one began
                ShowListing(std::move(*Result));
            // A queued read goes first; the WhenListed procedures stay pending until the last read
            // has been shown.
            if (std::exchange(FReadAgain, false)) {
                RequestDisplayValues();
                return;
            }
            // The list is emptied before the calls, so a procedure that calls WhenListed again
            // runs at once, because FReading is already false.
            for (auto& Proc : std::exchange(FWhenListed, {}))
                Proc();
        });
}

// Procedures queued here run in order after the outstanding read and any reads it queued.
void TGameListPage::WhenListed(std::function<void()> Proc)
{
    if (FReading)
        FWhenListed.push_back(std::move(Proc));
    else
        Proc();
}

// Read is false when the read failed, and the user is then told FList.LastError(). The quick
// filter is applied to the new rows before EndReset, so the view never shows them unfiltered.
void TGameListPage::ShowListing(TGameListRead Listing)
{
    FModel->BeginReset();
    const bool Read = FList.Show(std::move(Listing));
    FList.SetQuickFilter(FQuickFilter->text().toStdString());
    FModel->EndReset();
    // Once per run: how long a start takes to list the games (bench/first-show.sh reads it).
    if (Read && !std::exchange(FListedOnce, true))
        Halix::Log("Game list shown: " + std::to_string(FList.Count()) + " games");
    if (!Read)
        FInform(Tr("Analysis.GameList.ReadFailed", "The game list could not be read: ") +
                QString::fromStdString(FList.LastError()));
    if (FList.Count() == 0) {
        ClearSelectedGame();
        return;
    }
    // The remembered game is selected again if it is still listed, otherwise the first row.
    const auto Row = FList.IndexOf(FSelectedGameId, FSelectedRegion);
    Select(Row.value_or(0));
}

// Leaves the list and selection untouched when the text equals the filter already in FList, as
// after a timer and a Return for the same text.
void TGameListPage::ApplyQuickFilter()
{
    FQuickFilterTimer->stop();
    const std::string Text = FQuickFilter->text().toStdString();
    if (Text == FList.QuickFilter())
        return;
    FModel->BeginReset();
    FList.SetQuickFilter(Text);
    FModel->EndReset();
    if (FList.Count() == 0) {
        ClearSelectedGame();
        return;
    }
    Select(FList.IndexOf(FSelectedGameId, FSelectedRegion).value_or(0));
}

// Setting the current index emits currentRowChanged only when the row differs, so the panel is
// refreshed explicitly; after a reset that keeps the same row, this call is the one that updates
// it.
void TGameListPage::Select(size_t Row)
{
    const QModelIndex Index = FModel->index(static_cast<int>(Row), 0);
    FView->selectionModel()->setCurrentIndex(Index,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FView->scrollTo(Index);
    // The same row again after a reset: the panel shows it anew.
    ShowSelectedGame();
}

// The current index can outlive a shrinking list, so rows at or past FList.Count() count as no
// selection.
std::optional<size_t> TGameListPage::SelectedRow() const
{
    const QModelIndex Current = FView->selectionModel()->currentIndex();
    if (!Current.isValid() || static_cast<size_t>(Current.row()) >= FList.Count())
        return std::nullopt;
    return static_cast<size_t>(Current.row());
}

// FSelectedGameId and FSelectedRegion are left as they are, so a later listing can select that
// game again. FSettingMatchTitle makes TitleEdited and TitleCommitted ignore signals while the
// page sets the title itself.
void TGameListPage::ClearSelectedGame()
{
    FView->selectionModel()->clearSelection();
    FSettingMatchTitle = true;
    FTitle->clear();
    FSettingMatchTitle = false;
    FTitle->setEnabled(false);
    FDelete->setEnabled(false);
    // Deleting all filtered games needs no selection, only at least one listed row.
    FDeleteAll->setEnabled(FList.Count() > 0);
    ShowScoreboard({});
    FReplayPanel->hide();
    FNoReplay->show();
    FScreenshotFile.clear();
    FScreenshotCount = 0;
    UpdateShareButton();
}

// Stores the row's game id and region so that listings and the quick filter can find the same game
// again after the row numbers change.
void TGameListPage::ShowSelectedGame()
{
    const auto Selected = SelectedRow();
    if (!Selected) {
        ClearSelectedGame();
        return;
    }
    const TGameListRow& Row = FList.Row(*Selected);
    FSelectedGameId = Row.GameId;
    FSelectedRegion = Row.Region;
    FSettingMatchTitle = true;
    FTitle->setText(QString::fromStdString(Row.Cells[ColTitle]));
    FSettingMatchTitle = false;
    FTitle->setEnabled(true);
    FDelete->setEnabled(true);
    FDeleteAll->setEnabled(true);

    // The scoreboard source depends on the row: a stub with a local file reads the replay's
    // metadata, a non-stub reads the database, and a stub without a local file shows empty slots.
    const bool Local = IsLocalReplayFile(Row.ReplayRef);
    if (Row.Stub && Local) {
        TReplayLease Lease(Row.ReplayRef, TReplayAccess::MetaData);
        ShowScoreboard(Lease ? ReplayScoreboard(Lease->MetaData, {}) : std::vector<TScoreboardItem>{});
    } else if (!Row.Stub) {
        ShowScoreboard(DatabaseScoreboard(FDatabase, Row.GameId, Row.Region));
    } else {
        ShowScoreboard({});
    }
    if (Local) {
        ShowReplayPanel(Row);
    } else {
        FReplayIncomplete = false;
        FReplayPanel->hide();
        FNoReplay->show();
        FScreenshotFile.clear();
        FScreenshotCount = 0;
    }
    UpdateShareButton();
}

// All ten slots are emptied first, so slots without an item stay blank; items outside 1..10 are
// skipped. Slot 7 goes to FSlots[6], the second team's second label, with two lines, or five when
// the item is complete.
void TGameListPage::ShowScoreboard(const std::vector<TScoreboardItem>& Items)
{
    for (TSlotLabel* Slot : FSlots)
        Slot->SetLines({});
    for (const auto& Item : Items) {
        if (Item.Slot < 1 || Item.Slot > static_cast<int32_t>(FSlots.size()))
            continue;
        TSlotLabel* Slot = FSlots[static_cast<size_t>(Item.Slot - 1)];
        QStringList Lines = {QString::fromStdString(Item.Champion), QString::fromStdString(Item.Name)};
        if (Item.Complete)
            Lines << QString::fromStdString(Item.KdaText()) << QString::fromStdString(Item.CsText())
                  << QString::fromStdString(Item.GoldText());
        Slot->SetLines(Lines);
        Slot->setStyleSheet(Item.Highlighted ? QStringLiteral("color: #FACB50") : QString());
    }
}

// Opens the replay for reading. If the file cannot be opened, it shows the load error and no
// screenshots, because FScreenshotCount stays 0.
void TGameListPage::ShowReplayPanel(const TGameListRow& Row)
{
    FNoReplay->hide();
    FReplayPanel->show();
    FScreenshotFile = Row.ReplayRef;
    FScreenshotIndex = 0;
    FScreenshotCount = 0;
    TReplayLease Lease(Row.ReplayRef, TReplayAccess::Read);
    if (!Lease) {
        FReplayIncomplete = false;
        FAvailable->setText(Tr("Replays.ReplayError", "Failed to load replay file."));
        FMissing->clear();
        ShowScreenshot();
        return;
    }
    const TReplayAvailability A = ReplayAvailability(*Lease.Get(), Row.Duration);
    FReplayIncomplete = A.Incomplete();
    FScreenshotCount = Lease->ScreenshotCount();
    FAvailable->setText(QString::fromStdString(A.AvailableText()));
    FMissing->setText(QString::fromStdString(A.MissingText()));
    // With Available 30 and Total 40: 30 / 40.00001 × 175 = 131.2… → 131 green pixels and 44 red.
    // The small addend keeps a Total of 0 from dividing by zero, which then gives 0 green when
    // Available is 0.
    const int Green = static_cast<int>(A.Available / (A.Total + 0.00001) * AvailabilityBarWidth);
    FGreenBar->setGeometry(0, 0, Green, 10);
    FRedBar->setGeometry(Green, 0, AvailabilityBarWidth - Green, 10);
    ShowScreenshot();
}

// Reopens the replay on each call to decode the current screenshot. An empty result or bytes that
// do not decode leave Image null, and the label then says there are no screenshots.
void TGameListPage::ShowScreenshot()
{
    const bool Any = FScreenshotCount > 0 && !FScreenshotFile.empty();
    FScreenshotLeft->setVisible(Any);
    FScreenshotRight->setVisible(Any);
    if (!Any) {
        FScreenshot->setPixmap({});
        FScreenshot->setText(Tr("Analysis.GameList.NoScreenshots", "No screenshots"));
        return;
    }
    QPixmap Image;
    {
        TReplayLease Lease(FScreenshotFile, TReplayAccess::Read);
        if (Lease) {
            const std::string Bytes = Lease->GetScreenshot(FScreenshotIndex);
            Image.loadFromData(reinterpret_cast<const uchar*>(Bytes.data()), static_cast<uint>(Bytes.size()));
        }
    }
    if (Image.isNull()) {
        FScreenshot->setPixmap({});
        FScreenshot->setText(Tr("Analysis.GameList.NoScreenshots", "No screenshots"));
        return;
    }
    FScreenshot->setPixmap(Image.scaledToHeight(ScreenshotHeight, Qt::SmoothTransformation));
}

// When PlayListedGame returns false, the user is told there is no replay, with [AppName] replaced
// in the translated text.
void TGameListPage::PlaySelected()
{
    const auto Selected = SelectedRow();
    if (!Selected)
        return;
    if (!PlayListedGame(FList.Row(*Selected), FPlay))
        FInform(QString::fromStdString(Halix::ReplaceAll(
            Halix::Translate("Replays.NoReplay1", "There is no replay of this game.") + "\n\n" +
                Halix::Translate("Replays.NoReplay2", "[AppName] records the games you play while it runs."),
            "[AppName]", "Quillane2")));
}

// Each keystroke updates only the row in FList and its cell in the view; the database is written
// in TitleCommitted.
void TGameListPage::TitleEdited(const QString& Text)
{
    if (FSettingMatchTitle)
        return;
    if (const auto Selected = SelectedRow()) {
        FList.SetTitle(*Selected, Text.toStdString());
        FModel->TitleChanged(static_cast<int>(*Selected));
    }
}

// editingFinished can fire on Return and again on focus loss. Resetting the modified flag means
// only the first of these writes the title to the database.
void TGameListPage::TitleCommitted()
{
    if (FSettingMatchTitle || !FTitle->isModified())
        return;
    FTitle->setModified(false);
    if (const auto Selected = SelectedRow())
        RenameGame(FDatabase, FList.Row(*Selected), FTitle->text().toStdString());
}

// FDeletingGame blocks a second deletion while the confirmation box is open. The row is copied
// because DisplayValues replaces the rows of FList.
void TGameListPage::DeleteSelected()
{
    const auto Selected = SelectedRow();
    if (!Selected || FDeletingGame || !FAsk(Tr("Analysis.GameList.DeleteConfirm", "Delete this game?")))
        return;
    FDeletingGame = true;
    const TGameListRow Row = FList.Row(*Selected);
    DeleteListedGame(FDatabase, Row);
    // The row below takes the place; past the end, the one above.
    const size_t Next = *Selected;
    DisplayValues();
    if (FList.Count() > 0)
        Select(std::min(Next, FList.Count() - 1));
    FDeletingGame = false;
    GamesDeleted();
}

// Both confirmations must be accepted. FSelectedGameId is reset to 0, so the listing that follows
// selects the first row instead of a deleted game.
void TGameListPage::DeleteAllListed()
{
    if (FDeletingGame || FList.Count() == 0 ||
        !FAsk(Tr("Analysis.GameList.DeleteAllConfirm1", "Delete all listed games?")) ||
        !FAsk(Tr("Analysis.GameList.DeleteAllConfirm2", "Are you sure? Their replays are deleted too.")))
        return;
    FDeletingGame = true;
    const bool Deleted = DeleteListedGames(FDatabase, FList.ListedRows());
    FSelectedGameId = 0;
    FSelectedRegion.clear();
    DisplayValues();
    FDeletingGame = false;
    if (!Deleted)
        FInform(Tr("Analysis.GameList.DeleteFailed", "Some games could not be deleted; see the log."));
    GamesDeleted();
}

// The filter page may then run its filter again, since its counts depend on the deleted games.
void TGameListPage::GamesDeleted()
{
    if (FRequestFilterRefresh)
        FRequestFilterRefresh();
}

// Sharing needs a selected row, a shown replay panel and no running transfer; setting FTransfer
// before calling this disables the button for the whole transfer.
void TGameListPage::UpdateShareButton()
{
    const auto Selected = SelectedRow();
    const bool Uploaded = Selected && FList.Row(*Selected).Uploaded;
    FShare->setText(Uploaded ? Tr("Analysis.GameList.OpenReplayPage", "Open replay page")
                             : Tr("Analysis.GameList.Upload", "Upload"));
    FShare->setEnabled(Selected && !FReplayPanel->isHidden() && !Transferring());
}

// A range of 0..0 shows a busy bar until the worker reports a size through SetRange. An empty
// Label, as for uploads, hides the label.
std::shared_ptr<Halix::IProgressBar> TGameListPage::StartProgress(const QString& Label)
{
    FTransferLabel->setText(Label);
    FTransferLabel->setVisible(!Label.isEmpty());
    FProgress->setRange(0, 0); // busy until the size is known
    FProgress->show();
    return std::make_shared<TBarProgress>(FProgress);
}

void TGameListPage::EndProgress()
{
    FTransferLabel->hide();
    FProgress->hide();
}

// A bucket set through SetReplayBucket takes precedence over the one from the deployment settings;
// both may be null.
std::shared_ptr<Halix::TS3Bucket> TGameListPage::Bucket() const
{
    return FBucket ? FBucket : ReplayBucket();
}

// A shared game opens its page, e.g. the service URL followed by "/replay/42" for game 42.
// Otherwise its local replay is uploaded on a worker.
void TGameListPage::Share()
{
    const auto Selected = SelectedRow();
    if (!Selected || Transferring())
        return;
    const TGameListRow& Row = FList.Row(*Selected);
    if (Row.Uploaded) {
        if (MakerServiceURL().empty())
            FInform(QString::fromStdString("The replay's page cannot be opened: set " +
                                           std::string(DeploymentKey::MakerServiceURL) +
                                           " in quillane2.conf (beside the program or in the data folder)."));
        else
            FOpenUrl(QString::fromStdString(MakerServiceURL() + "/replay/" + std::to_string(Row.GameId)));
        return;
    }
    if (!IsLocalReplayFile(Row.ReplayRef))
        return;
    auto SharedBucket = Bucket();
    if (!SharedBucket) {
        FInform(Tr("Analysis.GameList.UploadFailed", "Replay upload failed.") + "\n\n" +
                QString::fromStdString(SharingNotSetUpText()));
        return;
    }
    FTransfer = TTransfer::Upload;
    UpdateShareButton();
    // False until the worker succeeds; MarkUploaded runs only if the upload returned true.
    auto Ok = std::make_shared<bool>(false);
    (void)Halix::TManagedThread::Spawn(
        [Database = &FDatabase, Bucket = std::move(SharedBucket), File = Row.ReplayRef, GameId = Row.GameId,
         Region = Row.Region, Ok, Progress = StartProgress({})] {
            *Ok = UploadSharedReplay(*Bucket, File, GameId, Region, Progress) &&
                  MarkUploaded(*Database, GameId, Region);
        },
        [this, Alive = std::weak_ptr<bool>(FAlive), GameId = Row.GameId, Region = Row.Region, Ok] {
            if (!Alive.expired() && !Halix::ApplicationTerminating())
                UploadDone(GameId, Region, *Ok);
        });
}

// On success the row is marked uploaded in FList, so the button changes to opening the replay
// page.
void TGameListPage::UploadDone(int64_t GameId, const std::string& Region, bool Ok)
{
    FTransfer = TTransfer::None;
    EndProgress();
    if (Ok)
        FList.SetUploaded(GameId, Region);
    else
        FInform(Tr("Analysis.GameList.UploadFailed", "Replay upload failed."));
    UpdateShareButton();
}

// Brings the window forward before anything else. A second request for the import already running
// is ignored without a message; any other request during a transfer is told to wait.
void TGameListPage::ImportRemoteReplay(const std::string& ReplayName)
{
    if (QWidget* Window = window()) {
        Window->raise();
        Window->activateWindow();
    }
    const auto Name = ParseSharedReplayName(ReplayName);
    if (!Name) {
        // The name came from outside: it is not logged.
        Halix::Log("Replay import refused: not a shared replay's name");
        FInform(Tr("Analysis.GameList.InvalidImportURL", "Invalid import URL."));
        return;
    }
    if (Transferring()) {
        if (FTransfer != TTransfer::Import || FImportName != Name->Text())
            FInform(
                Tr("Analysis.GameList.ImportOngoing", "Please wait until the current import is finished."));
        return;
    }
    FTransfer = TTransfer::Import;
    FImportName = Name->Text();
    UpdateShareButton();
    // Starts as Failed; the worker replaces it with the outcome of ImportSharedReplay.
    auto Outcome = std::make_shared<TImportOutcome>(TImportOutcome::Failed);
    (void)Halix::TManagedThread::Spawn(
        [Database = &FDatabase, Bucket = Bucket(), Name = *Name, Folder = ReplayDirectory(), Outcome,
         Progress = StartProgress(Tr("Analysis.GameList.ImportingReplay", "Importing replay..."))] {
            *Outcome = ImportSharedReplay(*Database, Bucket.get(), Name, Folder, Progress);
        },
        [this, Alive = std::weak_ptr<bool>(FAlive), Name = *Name, Outcome] {
            if (!Alive.expired() && !Halix::ApplicationTerminating())
                ImportDone(Name.GameId, Name.Region, *Outcome);
        });
}

// Clears the transfer state before handling the outcome, so the share button is enabled again even
// when the import failed.
void TGameListPage::ImportDone(int64_t GameId, const std::string& Region, TImportOutcome Outcome)
{
    FTransfer = TTransfer::None;
    FImportName.clear();
    EndProgress();
    UpdateShareButton();
    switch (Outcome) {
    // The game is remembered so that whichever listing follows selects it. The filter page is
    // asked to start over first, then to refresh, and only without either does the page read the
    // list itself.
    case TImportOutcome::Imported:
        // The listing that follows the filter's refill selects it.
        FSelectedGameId = GameId;
        FSelectedRegion = Region;
        if (FRequestFilterInitialize)
            FRequestFilterInitialize();
        else if (FRequestFilterRefresh)
            FRequestFilterRefresh();
        else
            DisplayValues();
        if (QWidget* Window = window())
            Window->raise();
        break;
    // An existing local file is selected only if its game is in the current listing; otherwise
    // nothing changes.
    case TImportOutcome::Local:
        if (const auto Row = FList.IndexOf(GameId, Region))
            Select(*Row);
        break;
    case TImportOutcome::Missing:
        FInform(Tr("Analysis.GameList.InvalidImportURL", "Invalid import URL."));
        break;
    case TImportOutcome::Failed:
        FInform(Tr("Analysis.GameList.DownloadFailed", "Replay download failed."));
        break;
    case TImportOutcome::NotSetUp:
        FInform(Tr("Analysis.GameList.DownloadFailed", "Replay download failed.") + "\n\n" +
                QString::fromStdString(SharingNotSetUpText()));
        break;
    }
}

// The single message when there is no replay panel; otherwise the available and missing lines.
QString TGameListPage::AvailabilityText() const
{
    return FReplayPanel->isHidden() ? FNoReplay->text() : FAvailable->text() + "\n" + FMissing->text();
}

// One field per slot, in FSlots order, joined by '|'; empty slots give empty fields, so there are
// always nine separators.
QString TGameListPage::ScoreboardText() const
{
    QStringList Texts;
    for (const TSlotLabel* Slot : FSlots)
        Texts << Slot->FullText();
    return Texts.join('|');
}

} // namespace Qorva
