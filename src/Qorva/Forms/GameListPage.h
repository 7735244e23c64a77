#pragma once
// The game list page ("Replays"): the games of the current filter in a sortable table with a
// quick filter, the selected game's scoreboard, its replay (availability, screenshots, start),
// rename, delete, sharing it through the replay bucket and importing a shared one. A standalone
// widget; the main window places it. Main thread.
#include "Qorva/Utils/GameList.h"
#include "Qorva/Utils/SharedReplays.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class QFrame;

namespace Qorva {

class TGameListModel;
class TSlotLabel;

class TGameListPage final : public QWidget {
    Q_OBJECT
  public:
    explicit TGameListPage(TDatabase& Database, QWidget* Parent = nullptr);
    ~TGameListPage() override;

    // Replaces PlayReplay (tests record the calls).
    void SetPlayReplay(TPlayReplay Play) { FPlay = std::move(Play); }
    // Replaces the yes/no boxes and the message boxes (tests answer them).
    void SetAsk(std::function<bool(const QString&)> Ask) { FAsk = std::move(Ask); }
    void SetInform(std::function<void(const QString&)> Inform) { FInform = std::move(Inform); }
    // Called when the games changed so that the filter must run again (the filter page).
    void SetRequestFilterRefresh(std::function<void()> Request)
    {
        FRequestFilterRefresh = std::move(Request);
    }
    // Called after an import so that the filter page starts over (it may not select the game).
    void SetRequestFilterInitialize(std::function<void()> Request)
    {
        FRequestFilterInitialize = std::move(Request);
    }
    // Replaces the browser (tests record the address).
    void SetOpenUrl(std::function<void(const QString&)> Open) { FOpenUrl = std::move(Open); }
    // The bucket of shared replays; by default ReplayBucket() of the deployment settings.
    void SetReplayBucket(std::shared_ptr<Halix::TS3Bucket> Bucket) { FBucket = std::move(Bucket); }
    // What the filter page adds to the filter table: stubs and their date range.
    void SetOptions(const TGameListOptions& Options) { FOptions = Options; }

    // Reads the list again and keeps the selected game selected.
    void DisplayValues();
    // The same, read on a worker: the page shows what it has until the rows arrive. Requests
    // while one reads give one more read after it, with the options and sort of then.
    void RequestDisplayValues();
    // True while a requested read has not been shown yet.
    bool Reading() const { return FReading; }
    // Runs Proc once no requested read is outstanding: now, or after the running one is shown.
    void WhenListed(std::function<void()> Proc);
    // Re-lists when the quick filter's text changed since the last listing.
    void ApplyQuickFilter();
    void PlaySelected();
    void DeleteSelected();
    void DeleteAllListed();
    // The share button: uploads the selected game's replay, or opens its page once shared.
    void Share();
    // Imports the shared replay "<game id>_<REGION>" (a "quillane2:" link) on a worker and
    // selects its game; a local file at least as large is selected without a download.
    void ImportRemoteReplay(const std::string& ReplayName);
    // True while an upload or an import runs.
    bool Transferring() const { return FTransfer != TTransfer::None; }
    QPushButton* ShareButton() const { return FShare; }
    QTableView* View() const { return FView; }
    QLineEdit* QuickFilterEdit() const { return FQuickFilter; }
    const TGameList& List() const { return FList; }
    // The selected row, if any.
    std::optional<size_t> SelectedRow() const;
    // Texts of the panel, for tests and the screenshots of the page.
    QString AvailabilityText() const;
    QString ScoreboardText() const;

  private:
    void BuildLayout();
    void ShowListing(TGameListRead Read);
    void ShowSelectedGame();
    void ShowScoreboard(const std::vector<TScoreboardItem>& Items);
    void ShowReplayPanel(const TGameListRow& Row);
    void ShowScreenshot();
    void ClearSelectedGame();
    void Select(size_t Row);
    void TitleEdited(const QString& Text);
    void TitleCommitted();
    void GamesDeleted();
    void UpdateShareButton();
    // Shows the progress bar (with Label, when not empty) and returns its feed for the bucket.
    std::shared_ptr<Halix::IProgressBar> StartProgress(const QString& Label);
    void EndProgress();
    void UploadDone(int64_t GameId, const std::string& Region, bool Ok);
    void ImportDone(int64_t GameId, const std::string& Region, TImportOutcome Outcome);
    std::shared_ptr<Halix::TS3Bucket> Bucket() const;

    TDatabase& FDatabase;
    TGameList FList;
    TGameListOptions FOptions;
    TGameListModel* FModel = nullptr;
    QTableView* FView = nullptr;
    QLineEdit* FQuickFilter = nullptr;
    QTimer* FQuickFilterTimer = nullptr;
    QLineEdit* FTitle = nullptr;
    QPushButton* FStart = nullptr;
    QPushButton* FDelete = nullptr;
    QPushButton* FDeleteAll = nullptr;
    QPushButton* FShare = nullptr;
    QLabel* FTransferLabel = nullptr;
    QProgressBar* FProgress = nullptr;
    QLabel* FNoReplay = nullptr;
    QWidget* FReplayPanel = nullptr;
    QLabel* FAvailable = nullptr;
    QLabel* FMissing = nullptr;
    QFrame* FGreenBar = nullptr;
    QFrame* FRedBar = nullptr;
    QLabel* FScreenshot = nullptr;
    QPushButton* FScreenshotLeft = nullptr;
    QPushButton* FScreenshotRight = nullptr;
    std::vector<TSlotLabel*> FSlots; // 10 scoreboard slots

    TPlayReplay FPlay;
    std::function<bool(const QString&)> FAsk;
    std::function<void(const QString&)> FInform;
    std::function<void()> FRequestFilterRefresh;
    std::function<void()> FRequestFilterInitialize;
    std::function<void(const QString&)> FOpenUrl;
    std::shared_ptr<Halix::TS3Bucket> FBucket;

    // At most one upload or import at a time.
    enum class TTransfer { None, Upload, Import };
    TTransfer FTransfer = TTransfer::None;
    std::string FImportName;

    // The page's end for the reads still running then.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    bool FReading = false;
    bool FReadAgain = false;
    bool FListedOnce = false;
    std::vector<std::function<void()>> FWhenListed;
    uint64_t FListings = 0; // each listing's number: a read older than the list shown is dropped

    int64_t FSelectedGameId = 0;
    std::string FSelectedRegion;
    bool FSettingMatchTitle = false;
    bool FDeletingGame = false;
    bool FReplayIncomplete = false;
    std::string FScreenshotFile;
    int32_t FScreenshotCount = 0;
    int32_t FScreenshotIndex = 0;
};

} // namespace Qorva
