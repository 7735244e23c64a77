// The game list page offscreen: a generated database listed, the quick filter, and a double
// click that plays the game's replay through a recording playback hook.
#include "Qorva/Forms/GameListPage.h"

#include "MatchFixtures.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "TestSupport.h"
#include "ui/QtPump.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qorva;

namespace {

void DoubleClick(QWidget* Target, QPoint At)
{
    for (auto Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                      QEvent::MouseButtonRelease}) {
        QMouseEvent Event(Type, At, Target->mapToGlobal(At), Qt::LeftButton,
                          Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &Event);
    }
}

} // namespace

TEST(GameListPage, ListsAGeneratedDatabaseAndADoubleClickPlaysTheReplay)
{
    TestSupport::TTempDir Dir;
    auto Db = OpenMatchDatabase(Dir.Path().string());
    ASSERT_TRUE(MatchFixtures::GenerateMatchDatabase(*Db, 500, 0));
    const std::string Replay = (Dir.Path() / "replay_500.lrf").string();
    TestSupport::WriteAll(Replay, "not loaded here");
    ASSERT_TRUE(Db->SetReplayFile(500, "euw", Replay));
    ASSERT_TRUE(Db->ExecQueries({"INSERT INTO filter SELECT * FROM match AS m JOIN participant AS p ON "
                                 "(m.gameId = p.gameId) AND (m.region = p.region)"},
                                true));

    TGameListPage Page(*Db);
    struct TPlayed {
        std::string File, Server;
        int64_t GameId;
    };
    std::vector<TPlayed> Played;
    Page.SetPlayReplay([&](const std::string& File, const TServer& Server, int64_t GameId) {
        Played.push_back({File, Server, GameId});
        return TPlaybackResult{};
    });
    std::vector<QString> Told;
    Page.SetInform([&](const QString& Text) { Told.push_back(Text); });
    Page.resize(1400, 800);
    Page.show();
    Page.DisplayValues();
    const auto Pump = TestSupport::QtPump();
    Pump([] { return false; }, 50ms);

    QAbstractItemModel* Model = Page.View()->model();
    ASSERT_EQ(Model->rowCount(), 500);
    ASSERT_EQ(Model->columnCount(), 12);
    EXPECT_EQ(Model->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(Model->data(Model->index(0, 0)).toString(), "Game 500") << "newest first";
    ASSERT_EQ(Page.SelectedRow(), std::optional<size_t>(0));
    EXPECT_FALSE(Page.ScoreboardText().remove('|').isEmpty()) << "the selected game's players";

    // A double click on the newest game (it has a replay file) plays it.
    const QRect Cell = Page.View()->visualRect(Model->index(0, 2));
    DoubleClick(Page.View()->viewport(), Cell.center());
    if (Played.empty() && Told.empty()) // the offscreen platform may drop synthesized clicks
        emit Page.View()->doubleClicked(Model->index(0, 2));
    ASSERT_EQ(Played.size(), 1u) << (Told.empty() ? "" : Told[0].toStdString());
    EXPECT_EQ(Played[0].File, Replay);
    EXPECT_EQ(Played[0].Server, "EUW");
    EXPECT_EQ(Played[0].GameId, 500);

    // One without a file tells the user instead.
    emit Page.View()->doubleClicked(Model->index(1, 2));
    EXPECT_EQ(Played.size(), 1u);
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_TRUE(Told[0].contains("Quillane2")) << Told[0].toStdString();

    // The quick filter narrows the list; a title click sorts ascending.
    // (typing re-lists after a pause)
    Page.QuickFilterEdit()->setText("game 49");
    EXPECT_TRUE(Pump([&] { return Model->rowCount() > 0 && Model->rowCount() < 500; }, 5000ms));
    EXPECT_EQ(Page.List().Count(), static_cast<size_t>(Model->rowCount()));
    Page.QuickFilterEdit()->clear();
    EXPECT_TRUE(Pump([&] { return Model->rowCount() == 500; }, 5000ms));
    Db->SortColumn = ColTitle;
    Db->SortMode = TSortMode::Ascending;
    Page.DisplayValues();
    EXPECT_EQ(Model->data(Model->index(0, 0)).toString(), "Game 1");
    EXPECT_EQ(Model->data(Model->index(1, 0)).toString(), "Game 2") << "natural order: 2 before 10";
}

TEST(GameListPage, ReadsOnAWorkerWhileTheWindowKeepsServingEvents)
{
    TestSupport::TTempDir Dir;
    auto Db = OpenMatchDatabase(Dir.Path().string());
    ASSERT_TRUE(MatchFixtures::GenerateMatchDatabase(*Db, 3000, 0));
    ASSERT_TRUE(Db->ExecQueries({"INSERT INTO filter SELECT * FROM match AS m JOIN participant AS p ON "
                                 "(m.gameId = p.gameId) AND (m.region = p.region)"},
                                true));
    const auto Pump = TestSupport::QtPump();
    {
        TGameListPage Page(*Db);
        // Requests while one reads coalesce; every listing ends with the whole list shown.
        for (int I = 0; I < 5; ++I)
            Page.RequestDisplayValues();
        EXPECT_TRUE(Page.Reading());
        bool Served = false; // the main loop runs meanwhile
        QTimer::singleShot(0, [&Served] { Served = true; });
        ASSERT_TRUE(Pump([&] { return !Page.Reading(); }, 20000ms));
        EXPECT_TRUE(Served);
        EXPECT_EQ(Page.View()->model()->rowCount(), 3000);
        EXPECT_EQ(Page.SelectedRow(), std::optional<size_t>(0));

        // A listing shown while a read runs is not overwritten by the older read.
        Page.RequestDisplayValues();
        ASSERT_TRUE(Db->ExecQueries({"DELETE FROM filter WHERE gameId > 1000"}, true));
        Page.DisplayValues();
        EXPECT_EQ(Page.View()->model()->rowCount(), 1000);
        ASSERT_TRUE(Pump([&] { return !Page.Reading(); }, 20000ms));
        EXPECT_EQ(Page.View()->model()->rowCount(), 1000);

        // The page may go while its read runs.
        Page.RequestDisplayValues();
    }
    Pump([] { return false; }, 300ms);
}
