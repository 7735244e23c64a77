// The filter page on a small real database: it shows the stored state, a change of a control
// refills the filter table with what the controls show and is stored, and "Clear" resets.
#include "Qorva/Forms/GameFilterPage.h"

#include "Halix/Classes/IniFile.h"
#include "MatchFixtures.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "QtPump.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qorva;

namespace {

int64_t FilterGames(TBaseDatabase& Db)
{
    return Db.OpenQuery("SELECT COUNT(*) AS cnt FROM filter")->AsInt64("cnt") / 10;
}

} // namespace

TEST(GameFilterPageTest, ControlsDriveTheFilterTableAndTheStoredState)
{
    TestSupport::TTempDir Dir;
    TScopedSettings Scoped((Dir / "settings.ini").string());
    auto Db = OpenMatchDatabase(Dir.Path().string());
    ASSERT_TRUE(MatchFixtures::GenerateMatchDatabase(*Db, 60, 0));
    ASSERT_TRUE(Db->ExecQueries(
        {"UPDATE participant SET kills = kills % 5, deaths = deaths % 20, assists = assists % 40, "
         "minionsKilled = minionsKilled % 300, neutralMinionsKilled = 0, goldEarned = 9000"},
        true));
    // Stored by an earlier session: spectated games hidden, the range ending on an old reset day.
    Scoped.Store().WriteString("GameFilter", "Spectator", "0");
    Scoped.Store().WriteString("GameFilter", "MaxDate", "2020-12-31 00:00:00.000");
    const int64_t Own =
        Db->OpenQuery("SELECT COUNT(*) AS cnt FROM match WHERE userIndex > 0")->AsInt64("cnt");

    TDatabaseManager Manager(*Db);
    int32_t Changed = 0;
    auto Connection = Manager.FilterChanged.Connect([&] { ++Changed; });
    auto Pump = TestSupport::QtPump();
    TGameFilterPage Page(Manager, *Db);
    Page.resize(900, 700);
    Page.show();
    Page.InitializeFilter();
    ASSERT_TRUE(Pump([&] { return Changed == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(Page.SpectatorBox->isChecked());
    EXPECT_TRUE(Page.NoEndBox->isChecked());
    EXPECT_EQ(FilterGames(*Db), Own);
    EXPECT_EQ(Page.CountLabel->text().toStdString(), "Filtered matches: " + std::to_string(Own) + "/60");

    // Without spectated games, deselecting every summoner empties the table; the change is stored.
    for (auto* Button : Page.findChildren<QPushButton*>("DeselectAll")) {
        Button->click();
        break; // summoners
    }
    ASSERT_TRUE(Pump([&] { return Changed == 2 && !Manager.RefreshRunning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(FilterGames(*Db), 0);
    EXPECT_EQ(Page.CountLabel->text().toStdString(), "Filtered matches: 0/60");
    EXPECT_FALSE(Scoped.Store().ReadString("GameFilter", "UnselectedNames", "").empty());

    // A text that is no number counts as 0, in the statement and in the settings.
    Page.ClearButton->click();
    ASSERT_TRUE(Pump([&] { return Changed >= 3 && !Manager.RefreshRunning(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(Page.SpectatorBox->isChecked());
    EXPECT_EQ(FilterGames(*Db), 60);
    Page.MaxEdits[0]->setText("x");
    Page.MaxEdits[0]->textEdited("x");
    ASSERT_TRUE(Pump([&] { return Changed >= 4 && !Manager.RefreshRunning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(Scoped.Store().ReadString("GameFilter", "MaxKills", ""), "0");
    EXPECT_EQ(Page.ReadCriteria().Kills.Max, 0);
    const int64_t NoKills =
        Db->OpenQuery(
              "SELECT COUNT(*) AS cnt FROM match AS m JOIN participant AS p ON p.gameId = m.gameId AND "
              "p.region = m.region AND p.participantId = m.userIndex WHERE p.kills = 0")
            ->AsInt64("cnt");
    EXPECT_EQ(FilterGames(*Db), 60 - Own + NoKills);
    Connection.Disconnect();
}
