#pragma once
// The filter page: the controls of every criterion, read into a plain record on the main thread
// whenever the manager refills the filter table, and written to the settings on every change.
// Main thread.
#include "Halix/Utils/Signal.h"
#include "Qorva/Utils/DatabaseManager.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace Qorva {

class TGameFilterPage final : public QWidget {
  public:
    TGameFilterPage(TDatabaseManager& Manager, TBaseDatabase& Database, QWidget* Parent = nullptr);
    ~TGameFilterPage() override;

    // The lists from the database, the stored state, then a refill. A database that cannot be
    // read leaves the page empty and says so on the page.
    void InitializeFilter();
    // The lists from the database, everything selected and at its reset value.
    void ResetFilter();
    void SaveFilter();
    // What the controls show now.
    TFilterCriteria ReadCriteria() const;
    // "Filtered matches: listed/total".
    void UpdateFilterString(int64_t Listed, int64_t Total);
    void Translate();

    // The controls, in the order of the criteria (kills, deaths, assists, CS, GPM, length).
    std::array<QLineEdit*, 6> MinEdits{};
    std::array<QLineEdit*, 6> MaxEdits{};
    QDateEdit* MinDateEdit = nullptr;
    QDateEdit* MaxDateEdit = nullptr;
    QCheckBox* NoEndBox = nullptr;
    QComboBox* GradeBox = nullptr;
    QCheckBox *UnknownGradeBox = nullptr, *VictoryBox = nullptr, *DefeatBox = nullptr, *RemakeBox = nullptr,
              *SpectatorBox = nullptr, *ReplayOnlyBox = nullptr, *StatsOnlyBox = nullptr;
    QListWidget *SummonerList = nullptr, *QueueList = nullptr, *SeasonList = nullptr, *ChampionList = nullptr;
    QPushButton* ClearButton = nullptr;
    QLabel* CountLabel = nullptr;

  private:
    void Build();
    void Show(const TFilterLists& Lists, const TFilterCriteria& Criteria);
    void Changed();
    void CountGames();

    TDatabaseManager& FManager;
    TBaseDatabase& FDatabase;
    TFilterLists FLists;
    bool FInitialising = false;
    Halix::TScopedConnection FFilterChanged;
    std::array<QLabel*, 6> FRangeLabels{};
    QLabel *FDateLabel = nullptr, *FSummonersLabel = nullptr, *FQueuesLabel = nullptr,
           *FSeasonsLabel = nullptr, *FChampionsLabel = nullptr;
};

} // namespace Qorva
