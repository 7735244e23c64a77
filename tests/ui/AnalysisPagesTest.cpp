// The game list and the game filter in the main window: present only with a match database, and
// the list shows what the filter's first refill put into the filter table and follows the
// games stored afterwards.
#include "Qorva/Forms/AnalysisPages.h"

#include "MatchFixtures.h"
#include "Qorva/Forms/GameListPage.h"
#include "Qorva/Forms/HubForm.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "TestSupport.h"
#include "fakes/FakeHttpServer.h"
#include "ui/QtPump.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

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
        const int Rows = List->View()->model()->rowCount();

        // A replay stub stored on another thread (a finished recording) reaches the list
        // through the database's change signal; "Replays w/o stats" is checked by default.
        std::thread Writer([&Db] {
            Db->AddGameStub(987654321, TServer("euw"), Halix::Now(), "replay_987654321_EUW.lrf",
                            "Fresh stub");
        });
        Writer.join();
        EXPECT_TRUE(Pump([List, Rows] { return List->View()->model()->rowCount() == Rows + 1; }, 20s))
            << "a stored game refills the filter and the list shows the stub";

        // A "quillane2:" link handed to the window reaches the list's import (the bucket has no
        // such replay and the game has no file here: nothing to import).
        Fakes::TFakeHttpServer Bucket;
        Bucket.Get(".*", [](const Fakes::TRecordedRequest&, httplib::Response& Res) { Res.status = 404; });
        Bucket.Start();
        List->SetReplayBucket(
            std::make_shared<Halix::TS3Bucket>(Bucket.BaseUrl(), "key", "secret", "bucket"));
        std::vector<std::string> Told;
        List->SetInform([&Told](const QString& Text) { Told.push_back(Text.toStdString()); });
        Form.ImportReplay("quillane2:4100000001_euw");
        EXPECT_TRUE(Pump([&Told] { return !Told.empty(); }, 20s));
        EXPECT_EQ(Told, std::vector<std::string>{"Invalid import URL."});
        Pages.reset(); // before the window, as the desktop program does
    }
    SetMatchDatabase(nullptr);
}

// The window as a user with many games sees it: 20,000 generated games in the list, saved as a
// test artefact (build/test-artifacts/MainWindowGames*.png) to be looked at.
TEST(AnalysisPages, TwentyThousandGamesFillTheListAndAreSavedAsAScreenshot)
{
    TestSupport::TTempDir Dir;
    auto Db = OpenMatchDatabase(Dir.Path().string());
    const auto Begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(Db && MatchFixtures::GenerateMatchDatabase(*Db, 20000, 0));
    std::printf("generated 20000 games in %.0f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Begin).count());
    SetMatchDatabase(Db.get());
    {
        THubForm Form;
        auto Pages = std::make_unique<TAnalysisPages>(Form);
        auto* List = dynamic_cast<TGameListPage*>(Form.SectionPage(THubSection::GameList));
        ASSERT_NE(List, nullptr);
        Form.show();
        const auto Shown = std::chrono::steady_clock::now();
        Pages->InitializeFilter();
        const auto Pump = TestSupport::QtPump();
        // The reset filter lets every game through.
        EXPECT_TRUE(Pump([List] { return List->View()->model()->rowCount() == 20000; }, 120s));
        std::printf(
            "list of %d games shown %.0f ms after the window\n", List->View()->model()->rowCount(),
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Shown).count());
        Form.resize(1280, 800);
        Form.ActivateSection(THubSection::GameList);
        Pump([] { return false; }, 300ms);
        const std::filesystem::path Folder = std::filesystem::path(QUILLANE_BINARY_DIR) / "test-artifacts";
        std::filesystem::create_directories(Folder);
        const std::string Suffix = QGuiApplication::platformName() == "offscreen" ? "" : "-xcb";
        EXPECT_TRUE(Form.grab().save(
            QString::fromStdString((Folder / ("MainWindowGames" + Suffix + ".png")).string())));
        Pages.reset();
    }
    SetMatchDatabase(nullptr);
}
