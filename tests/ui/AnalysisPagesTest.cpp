// The game list and the game filter in the main window: present only with a match database, and
// the list shows what the filter's first refill put into the filter table.
#include "Qorva/Forms/AnalysisPages.h"

#include "MatchFixtures.h"
#include "Qorva/Forms/GameListPage.h"
#include "Qorva/Forms/HubForm.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "TestSupport.h"
#include "ui/QtPump.h"

#include <QAbstractItemModel>
#include <QTableView>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qorva;

TEST(AnalysisPages, ListAndFilterJoinTheWindowAndTheFirstRefillFillsTheList)
{
    {
        THubForm Form;
        TAnalysisPages Pages(Form);
        EXPECT_FALSE(Form.HasSection(THubSection::GameList)) << "no database, no analysis pages";
        EXPECT_FALSE(Form.HasSection(THubSection::GameFilter));
    }

    TestSupport::TTempDir Dir;
    auto Db = OpenMatchDatabase(Dir.Path().string());
    ASSERT_TRUE(Db && MatchFixtures::GenerateMatchDatabase(*Db, 120, 0));
    SetMatchDatabase(Db.get());
    {
        THubForm Form;
        auto Pages = std::make_unique<TAnalysisPages>(Form);
        ASSERT_TRUE(Form.HasSection(THubSection::GameList));
        ASSERT_TRUE(Form.HasSection(THubSection::GameFilter));
        auto* List = dynamic_cast<TGameListPage*>(Form.SectionPage(THubSection::GameList));
        ASSERT_NE(List, nullptr);
        Form.show();
        Pages->InitializeFilter();
        const auto Pump = TestSupport::QtPump();
        EXPECT_TRUE(Pump([List] { return List->View()->model()->rowCount() > 0; }, 20s))
            << "the refill of the filter table reaches the list";
        Pages.reset(); // before the window, as the desktop program does
    }
    SetMatchDatabase(nullptr);
}
