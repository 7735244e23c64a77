/*
 * Builds the filter page's controls and moves criteria between them and the database manager.
 * Build makes the widgets and Translate sets their texts. The constructor registers ReadCriteria
 * as the manager's criteria source, so the manager reads the controls whenever it refills, and it
 * recounts the games whenever the manager reports FilterChanged. Show writes lists and criteria
 * into the controls with FInitialising set, so the controls' own signals cause no refill. A user's
 * edit goes through Changed, which refills and then saves the settings. Database errors end up as
 * text in CountLabel.
 */
#include "Qorva/Forms/GameFilterPage.h"

#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Localization.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Global.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <string>
#include <unordered_set>
#include <vector>

namespace Qorva {

namespace {

QDate ToQDate(Halix::TDateTime Day)
{
    // Only year, month and day are kept; any time of day in Day is dropped.
    const auto P = Halix::DecodeDateTime(Day);
    return {P.Year, P.Month, P.Day};
}

Halix::TDateTime FromQDate(const QDate& Date)
{
    return Halix::EncodeDate(Date.year(), Date.month(), Date.day());
}

QString Q(const std::string& Text)
{
    return QString::fromStdString(Text);
}

// A multi-select list whose items flow across its width.
QListWidget* NewList(QWidget* Parent)
{
    auto* List = new QListWidget(Parent);
    // In MultiSelection a click toggles one item and leaves the others selected, as a set of
    // filter values needs.
    List->setSelectionMode(QAbstractItemView::MultiSelection);
    List->setFlow(QListView::LeftToRight);
    List->setWrapping(true);
    List->setResizeMode(QListView::Adjust);
    List->setSpacing(2);
    return List;
}

// Thousands of summoners: the items go in at once, and the selection as one set of ranges (one
// selection per item made filling the summoner list of 20,000 games take many seconds).
void Fill(QListWidget* List, const std::vector<std::string>& All, const std::vector<std::string>& Selected)
{
    // Blocking the list's signals keeps clear, addItems and the selection from each emitting
    // itemSelectionChanged, which would reach Changed once per item.
    const QSignalBlocker Block(List);
    List->clear();
    QStringList Texts;
    Texts.reserve(static_cast<qsizetype>(All.size()));
    for (const auto& Text : All)
        Texts.push_back(Q(Text));
    List->addItems(Texts);
    // As a set, lookups take constant time, duplicates in Selected count once, and selected texts
    // missing from All are ignored.
    const std::unordered_set<std::string> Wanted(Selected.begin(), Selected.end());
    QItemSelection Selection;
    const auto Count = static_cast<int>(All.size());
    // Runs of consecutive wanted rows become single ranges. With All = a,b,c,d and Selected = b,c,
    // row 0 is skipped, the run grows from row 1 to row 2 and is selected as one range, then row 3
    // is skipped.
    for (int First = 0; First < Count;) {
        if (!Wanted.contains(All[static_cast<size_t>(First)])) {
            ++First;
            continue;
        }
        int Last = First;
        while (Last + 1 < Count && Wanted.contains(All[static_cast<size_t>(Last) + 1]))
            ++Last;
        Selection.select(List->model()->index(First, 0), List->model()->index(Last, 0));
        First = Last + 1;
    }
    // One select call applies every range, instead of one selection change per item.
    List->selectionModel()->select(Selection, QItemSelectionModel::Select);
}

std::vector<std::string> SelectedTexts(const QListWidget* List)
{
    // The texts come in list order, not in the order the user clicked them.
    std::vector<std::string> R;
    for (int32_t I = 0; I < List->count(); ++I)
        if (List->item(I)->isSelected())
            R.push_back(List->item(I)->text().toStdString());
    return R;
}

} // namespace

TGameFilterPage::TGameFilterPage(TDatabaseManager& Manager, TBaseDatabase& Database, QWidget* Parent)
    : QWidget(Parent), FManager(Manager), FDatabase(Database)
{
    Build();
    Translate();
    // The manager pulls the criteria through this source; the destructor clears it so the manager
    // cannot call a destroyed page.
    Manager.SetCriteriaSource([this] { return ReadCriteria(); });
    // The scoped connection ends with the page, so no recount reaches a destroyed page.
    FFilterChanged = Manager.FilterChanged.Connect([this] { CountGames(); });
}

TGameFilterPage::~TGameFilterPage()
{
    FManager.SetCriteriaSource({});
}

void TGameFilterPage::Build()
{
    auto* Layout = new QVBoxLayout(this);
    auto* Grid = new QGridLayout();
    Layout->addLayout(Grid);
    for (size_t I = 0; I < MinEdits.size(); ++I) {
        FRangeLabels[I] = new QLabel(this);
        MinEdits[I] = new QLineEdit(this);
        MaxEdits[I] = new QLineEdit(this);
        const int32_t Row = static_cast<int32_t>(I);
        Grid->addWidget(FRangeLabels[I], Row, 0);
        Grid->addWidget(MinEdits[I], Row, 1);
        Grid->addWidget(MaxEdits[I], Row, 2);
        for (QLineEdit* Edit : {MinEdits[I], MaxEdits[I]})
            connect(Edit, &QLineEdit::textEdited, this, [this] { Changed(); });
    }
    FDateLabel = new QLabel(this);
    MinDateEdit = new QDateEdit(this);
    MaxDateEdit = new QDateEdit(this);
    NoEndBox = new QCheckBox(this);
    // dateChanged also fires on setDate, so Show depends on FInitialising to keep these from
    // refilling.
    for (QDateEdit* Edit : {MinDateEdit, MaxDateEdit}) {
        Edit->setCalendarPopup(true);
        Edit->setDisplayFormat("yyyy-MM-dd");
        connect(Edit, &QDateEdit::dateChanged, this, [this] { Changed(); });
    }
    // Checking "No end" disables the end date, so ReadCriteria leaves MaxDate empty.
    connect(NoEndBox, &QCheckBox::toggled, this, [this](bool Open) {
        MaxDateEdit->setEnabled(!Open);
        Changed();
    });
    // The date row is grid row 6, below the six range rows 0 to 5.
    Grid->addWidget(FDateLabel, 6, 0);
    Grid->addWidget(MinDateEdit, 6, 1);
    Grid->addWidget(MaxDateEdit, 6, 2);
    Grid->addWidget(NoEndBox, 6, 3);

    auto* Boxes = new QHBoxLayout();
    Layout->addLayout(Boxes);
    GradeBox = new QComboBox(this);
    // The combo's index becomes GradeIndex, so the items must stay in FilterGrades' order.
    for (const char* Grade : FilterGrades)
        GradeBox->addItem(QString::fromUtf8(Grade));
    connect(GradeBox, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    Boxes->addWidget(GradeBox);
    for (QCheckBox** Box : {&UnknownGradeBox, &VictoryBox, &DefeatBox, &RemakeBox, &SpectatorBox,
                            &ReplayOnlyBox, &StatsOnlyBox}) {
        *Box = new QCheckBox(this);
        connect(*Box, &QCheckBox::toggled, this, [this] { Changed(); });
        Boxes->addWidget(*Box);
    }

    auto AddList = [this, Layout](QLabel*& Label, QListWidget*& List) {
        Label = new QLabel(this);
        List = NewList(this);
        auto* Row = new QHBoxLayout();
        auto* All = new QPushButton(this);
        auto* None = new QPushButton(this);
        // The object names let Translate find these buttons again with findChildren.
        All->setObjectName("SelectAll");
        None->setObjectName("DeselectAll");
        Row->addWidget(Label);
        Row->addStretch();
        Row->addWidget(All);
        Row->addWidget(None);
        Layout->addLayout(Row);
        Layout->addWidget(List);
        connect(List, &QListWidget::itemSelectionChanged, this, [this] { Changed(); });
        connect(All, &QPushButton::clicked, this, [this, List] {
            // FInitialising keeps the selection changes of selectAll from each calling Changed;
            // the single Changed call afterwards refills once.
            FInitialising = true;
            List->selectAll();
            FInitialising = false;
            Changed();
        });
        connect(None, &QPushButton::clicked, this, [this, List] {
            FInitialising = true;
            List->clearSelection();
            FInitialising = false;
            Changed();
        });
    };
    AddList(FSummonersLabel, SummonerList);
    AddList(FQueuesLabel, QueueList);
    AddList(FSeasonsLabel, SeasonList);
    AddList(FChampionsLabel, ChampionList);

    auto* Bottom = new QHBoxLayout();
    ClearButton = new QPushButton(this);
    CountLabel = new QLabel(this);
    Bottom->addWidget(ClearButton);
    Bottom->addStretch();
    Bottom->addWidget(CountLabel);
    Layout->addLayout(Bottom);
    connect(ClearButton, &QPushButton::clicked, this, [this] {
        // ResetFilter writes the reset values through Show without refilling, so this one
        // UpdateFilter refills and SaveFilter stores the result. When the database cannot be read,
        // the refill and the save still run on whatever the controls show.
        ResetFilter();
        FManager.UpdateFilter();
        SaveFilter();
    });
}

void TGameFilterPage::Translate()
{
    // The labels are in the same order as MinEdits and MaxEdits. Length and Date reuse the game
    // list's column keys.
    static const std::array<std::pair<const char*, const char*>, 6> Ranges = {
        {{"Analysis.GameFilter.Kills", "Kills"},
         {"Analysis.GameFilter.Deaths", "Deaths"},
         {"Analysis.GameFilter.Assists", "Assists"},
         {"Analysis.GameFilter.CS", "CS"},
         {"Analysis.GameFilter.GPM", "Gold/min"},
         {"Analysis.GameList.LengthColumn", "Length"}}};
    auto Label = [](const char* Key, const char* English) { return Q(Halix::Translate(Key, English) + ":"); };
    for (size_t I = 0; I < Ranges.size(); ++I)
        FRangeLabels[I]->setText(Label(Ranges[I].first, Ranges[I].second));
    FDateLabel->setText(Label("Analysis.GameList.DateColumn", "Date"));
    NoEndBox->setText(Q(Halix::Translate("Analysis.GameFilter.NoEnd", "No end")));
    UnknownGradeBox->setText(Q(Halix::Translate("Analysis.GameFilter.IncludeUnknown", "Include unknown")));
    VictoryBox->setText(Q(Halix::Translate("Analysis.GameFilter.Victory", "Victory")));
    DefeatBox->setText(Q(Halix::Translate("Analysis.GameFilter.Defeat", "Defeat")));
    RemakeBox->setText(Q(Halix::Translate("Analysis.GameFilter.Remake", "Remake")));
    SpectatorBox->setText(Q(Halix::Translate("Analysis.GameList.Spectator", "Spectator")));
    ReplayOnlyBox->setText(Q(Halix::Translate("Analysis.GameFilter.ReplayOnly", "Replays w/o stats")));
    StatsOnlyBox->setText(Q(Halix::Translate("Analysis.GameFilter.StatsOnly", "Stats w/o replays")));
    FSummonersLabel->setText(Label("Analysis.GameFilter.Summoners", "Summoners"));
    FQueuesLabel->setText(Label("Analysis.GameFilter.Queues", "Queues"));
    FSeasonsLabel->setText(Label("Analysis.GameFilter.Seasons", "Seasons"));
    FChampionsLabel->setText(Label("Analysis.GameFilter.Champions", "Champions"));
    for (auto* Button : findChildren<QPushButton*>("SelectAll"))
        Button->setText(Q(Halix::Translate("General.SelectAll", "Select all")));
    for (auto* Button : findChildren<QPushButton*>("DeselectAll"))
        Button->setText(Q(Halix::Translate("General.DeselectAll", "Deselect all")));
    ClearButton->setText(Q(Halix::Translate("Analysis.GameFilter.Reset", "Clear")));
    // Champion names depend on the language; the items (and so their selection) stay, keyed by
    // the champion's number.
    for (int32_t I = 0; I < ChampionList->count(); ++I) {
        auto* Item = ChampionList->item(I);
        Item->setText(Q(DisplayName(ChampionByKey(Item->data(Qt::UserRole).toInt()))));
    }
}

// FInitialising is set for the whole fill, so none of the controls' signals cause a refill or a
// save. FLists is kept for SaveFilter.
void TGameFilterPage::Show(const TFilterLists& Lists, const TFilterCriteria& C)
{
    FInitialising = true;
    FLists = Lists;
    for (size_t I = 0; I < MinEdits.size(); ++I) {
        const TFilterRange& R = I == 0   ? C.Kills
                                : I == 1 ? C.Deaths
                                : I == 2 ? C.Assists
                                : I == 3 ? C.CS
                                : I == 4 ? C.GPM
                                         : C.Length;
        MinEdits[I]->setText(QString::number(R.Min));
        MaxEdits[I]->setText(QString::number(R.Max));
    }
    MinDateEdit->setDate(ToQDate(C.MinDate));
    // With no end date, the end edit shows today, but it is disabled and ReadCriteria ignores it.
    MaxDateEdit->setDate(ToQDate(C.MaxDate.value_or(Halix::DateOf(Halix::Now()))));
    NoEndBox->setChecked(!C.MaxDate.has_value());
    MaxDateEdit->setEnabled(!NoEndBox->isChecked());
    GradeBox->setCurrentIndex(C.GradeIndex);
    UnknownGradeBox->setChecked(C.GradeIncludeUnknown);
    VictoryBox->setChecked(C.Victory);
    DefeatBox->setChecked(C.Defeat);
    RemakeBox->setChecked(C.Remake);
    SpectatorBox->setChecked(C.Spectator);
    ReplayOnlyBox->setChecked(C.ReplayOnly);
    StatsOnlyBox->setChecked(C.StatsOnly);
    Fill(SummonerList, Lists.Summoners, C.Summoners);
    Fill(QueueList, Lists.Queues, C.Queues);
    Fill(SeasonList, Lists.Seasons, C.Seasons);
    {
        // The champions are filled here rather than by Fill, because each item carries its
        // champion number in UserRole and its selection is matched by that number, not by the
        // translated name.
        const QSignalBlocker Block(ChampionList);
        ChampionList->clear();
        for (const auto& [Key, Name] : Lists.Champions) {
            auto* Item = new QListWidgetItem(Q(Name), ChampionList);
            Item->setData(Qt::UserRole, Key);
            Item->setSelected(std::find(C.Champions.begin(), C.Champions.end(), Key) != C.Champions.end());
        }
    }
    FInitialising = false;
}

TFilterCriteria TGameFilterPage::ReadCriteria() const
{
    TFilterCriteria C;
    std::array<TFilterRange*, 6> Ranges = {&C.Kills, &C.Deaths, &C.Assists, &C.CS, &C.GPM, &C.Length};
    for (size_t I = 0; I < Ranges.size(); ++I)
        *Ranges[I] = {FilterNumber(MinEdits[I]->text().toStdString()),
                      FilterNumber(MaxEdits[I]->text().toStdString())};
    C.MinDate = FromQDate(MinDateEdit->date());
    // A checked "No end" leaves MaxDate empty, which stands for an open end.
    if (!NoEndBox->isChecked())
        C.MaxDate = FromQDate(MaxDateEdit->date());
    C.GradeIndex = GradeBox->currentIndex();
    C.GradeIncludeUnknown = UnknownGradeBox->isChecked();
    C.Victory = VictoryBox->isChecked();
    C.Defeat = DefeatBox->isChecked();
    C.Remake = RemakeBox->isChecked();
    C.Spectator = SpectatorBox->isChecked();
    C.ReplayOnly = ReplayOnlyBox->isChecked();
    C.StatsOnly = StatsOnlyBox->isChecked();
    C.Summoners = SelectedTexts(SummonerList);
    C.Queues = SelectedTexts(QueueList);
    C.Seasons = SelectedTexts(SeasonList);
    // Champions are stored by number, so a saved selection survives a change of language.
    for (int32_t I = 0; I < ChampionList->count(); ++I)
        if (ChampionList->item(I)->isSelected())
            C.Champions.push_back(ChampionList->item(I)->data(Qt::UserRole).toInt());
    return C;
}

void TGameFilterPage::InitializeFilter()
{
    try {
        // The manager supplies the lists and the stored criteria to Show. A database error leaves
        // the controls as they were and puts the reason in CountLabel.
        FManager.InitializeFilter([this](const auto& Lists, const auto& Criteria) { Show(Lists, Criteria); });
    } catch (const EDatabaseError& E) {
        CountLabel->setText(
            Q(Halix::Translate("Analysis.GameFilter.Unreadable", "The game database could not be read: ") +
              E.what()));
    }
}

void TGameFilterPage::ResetFilter()
{
    try {
        const auto [Lists, Criteria] = FManager.ResetFilter();
        Show(Lists, Criteria);
    } catch (const EDatabaseError& E) {
        CountLabel->setText(
            Q(Halix::Translate("Analysis.GameFilter.Unreadable", "The game database could not be read: ") +
              E.what()));
    }
}

void TGameFilterPage::SaveFilter()
{
    // Without settings nothing is saved. FLists is passed along with the criteria read from the
    // controls.
    if (HasSettings())
        SaveCriteria(Settings(), ReadCriteria(), FLists);
}

void TGameFilterPage::Changed()
{
    // This is true while Show or a select all or deselect all runs, so filling the controls
    // neither refills nor saves.
    if (FInitialising)
        return;
    FManager.UpdateFilter();
    SaveFilter();
}

void TGameFilterPage::UpdateFilterString(int64_t Listed, int64_t Total)
{
    CountLabel->setText(Q(Halix::Translate("Analysis.GameFilter.FilteredMatches", "Filtered matches") + ": " +
                          std::to_string(Listed) + "/" + std::to_string(Total)));
}

void TGameFilterPage::CountGames()
{
    try {
        // The filter table can hold several rows for one game, so distinct (gameId, region) pairs
        // are counted. With the rows (1,EU), (1,EU) and (2,NA), Listed is 2.
        const int64_t Listed =
            FDatabase.OpenQuery("SELECT COUNT(*) AS cnt FROM (SELECT DISTINCT gameId, region FROM filter)")
                ->AsInt64("cnt");
        const int64_t Total = FDatabase.OpenQuery("SELECT COUNT(*) AS cnt FROM match")->AsInt64("cnt");
        UpdateFilterString(Listed, Total);
    } catch (const EDatabaseError& E) {
        // On failure only the database's message is shown, without the count's prefix.
        CountLabel->setText(Q(E.what()));
    }
}

} // namespace Qorva
