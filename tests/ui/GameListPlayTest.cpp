// Playing from the game list with the page's own play routine: a double click on a listed game
// starts the stand-in game client (through the fake Wine, in a test game tree) against the local
// spectator server, which serves it the whole replay and stops once the client has gone; a client
// that ends before the replay began is reported. A game whose replay is missing, deleted since it
// was listed or damaged tells the user and starts nothing.
// The server listens on a port the system chooses and the stand-in is this process's child, so
// the cases run beside other tests.
#include "Halix/Utils/Processes.h"
#include "MatchFixtures.h"
#include "Qorva/Forms/GameListPage.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/PlaybackWatch.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Replays/SpectatorFixture.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "TestSupport.h"
#include "fakes/FakeSpectatorServer.h"
#include "fakes/GameTree.h"
#include "ui/QtPump.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMouseEvent>
#include <QTableView>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qorva;
using namespace SpectatorFixture;
namespace fs = std::filesystem;

namespace {

class TRecordingView final : public IPlaybackView {
  public:
    void ShowErrorMessage(const std::string& Text) override { Errors.push_back(Text); }
    void ShowInfoMessage(const std::string& Text) override { Infos.push_back(Text); }
    std::optional<std::string> ChooseGameFolder() override { return std::nullopt; }
    std::vector<std::string> Errors, Infos;
};

// The generated games are 1 ... 4 (game 4 is on EUW), newest first; only the newest has a
// replay file.
constexpr int64_t ReplayGame = 4;

class GameListPlayTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Settings = std::make_unique<TScopedSettings>((Dir / "settings.ini").string());
        Settings->Store().WriteString("General", "WineLauncher", Fakes::FakeWineProgram());
        Tree = std::make_unique<Fakes::TGameTree>(Dir / "games"); // installed game 8.5.220.3190
        SetRootDirectory(Tree->Root());
        SetReplayServerPorts({0});
        ::setenv("STANDIN_REPORT", Report().c_str(), 1);
        ::setenv("STANDIN_MAX_POLL_MS", "20", 1);
        ::setenv("STANDIN_TIMEOUT_MS", std::to_string(20000 * TestSupport::TimeScale()).c_str(), 1);
        SetPlaybackView(&View);

        R.GameId = ReplayGame;
        R.ClientVersion = "8.5.219.1000"; // the installed game's patch
        R.Chunks = Range(1, 12);
        R.KeyFrames = Range(1, 6);
        Write(ReplayFile(), R);

        Db = OpenMatchDatabase(Dir.Path().string());
        ASSERT_TRUE(Db);
        ASSERT_TRUE(MatchFixtures::GenerateMatchDatabase(*Db, 4, 0));
        ASSERT_TRUE(Db->SetReplayFile(ReplayGame, "euw", ReplayFile().string()));
        ASSERT_TRUE(Db->ExecQueries({"INSERT INTO filter SELECT * FROM match AS m JOIN participant AS p ON "
                                     "(m.gameId = p.gameId) AND (m.region = p.region)"},
                                    true));
        Page = std::make_unique<TGameListPage>(*Db);
        Page->SetInform([this](const QString& Text) { Told.push_back(Text.toStdString()); });
        Page->resize(1400, 800);
        Page->show();
        Page->DisplayValues();
        Pump([] { return false; }, 50ms);
        ASSERT_EQ(Page->View()->model()->rowCount(), 4);
        ASSERT_EQ(Page->List().Row(0).GameId, ReplayGame);
    }

    void TearDown() override
    {
        Page.reset();
        StopWatchingPlaybacks();
        StopAllReplayServers();
        EndChildren();
        SetReplayServerPorts({});
        SetPlaybackView(nullptr);
        ResetGamePaths();
        ::unsetenv("STANDIN_REPORT");
        ::unsetenv("STANDIN_MAX_POLL_MS");
        ::unsetenv("STANDIN_TIMEOUT_MS");
        ::unsetenv("STANDIN_GAME_CLIENT");
    }

    fs::path ReplayFile() const { return Dir / "game.lrf"; }
    fs::path Report() const { return Dir / "report.json"; }

    // A double click on a row, as the user gives it; the offscreen platform may drop synthesized
    // clicks, so the view's signal stands in when nothing happened.
    void DoubleClick(int Row)
    {
        QAbstractItemModel* Model = Page->View()->model();
        QWidget* Target = Page->View()->viewport();
        const QPoint At = Page->View()->visualRect(Model->index(Row, 2)).center();
        for (auto Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                          QEvent::MouseButtonRelease}) {
            QMouseEvent Event(Type, At, Target->mapToGlobal(At), Qt::LeftButton,
                              Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(Target, &Event);
        }
        if (!HasReplayServer(ReplayGame) && Told.empty() && View.Errors.empty())
            emit Page->View()->doubleClicked(Model->index(Row, 2));
    }

    // Ends whatever this test started and is still running (the stand-in is our child).
    static void EndChildren()
    {
        for (int32_t Pid : Halix::DescendantProcesses(::getpid()))
            Halix::TerminateProcessById(Pid);
        Pump([] { return Halix::DescendantProcesses(::getpid()).empty(); }, 5s);
    }

    static inline const auto Pump = TestSupport::QtPump();
    TestSupport::TTempDir Dir;
    std::unique_ptr<TScopedSettings> Settings;
    std::unique_ptr<Fakes::TGameTree> Tree;
    TRecordingView View;
    TReplayFile R;
    std::unique_ptr<TDatabase> Db;
    std::unique_ptr<TGameListPage> Page;
    std::vector<std::string> Told;
};

TEST_F(GameListPlayTest, DoubleClickedGameIsPlayedWholeAndItsServerStopsWithTheClient)
{
    DoubleClick(0);
    ASSERT_TRUE(Told.empty()) << Told[0];
    ASSERT_TRUE(View.Errors.empty()) << View.Errors[0];
    const uint16_t Port = ReplayServerPort(ReplayGame);
    ASSERT_NE(Port, 0) << "no spectator server for the played game";
    ASSERT_EQ(Halix::DescendantProcesses(::getpid()).size(), 1u) << "one game client";

    // The stand-in writes its report when it exits; the playback is watched on the main thread.
    nlohmann::json Played;
    EXPECT_TRUE(Pump(
        [&] {
            Played = nlohmann::json::parse(TestSupport::ReadAll(Report()), nullptr, false);
            return Played.is_object();
        },
        30s * TestSupport::TimeScale()));
    ASSERT_TRUE(Played.is_object()) << "the stand-in game client reported nothing";
    EXPECT_EQ(Played["exitCode"], 0) << Played.dump(2);
    EXPECT_EQ(Played["mode"]["verb"], "replay");
    EXPECT_EQ(Played["mode"]["gameId"], std::to_string(ReplayGame));
    for (int32_t Id : R.Chunks)
        EXPECT_EQ(Played["chunks"].value(std::to_string(Id), std::string()),
                  Fakes::Sha256Hex(BlobBytes('C', Id, R.ChunkSize)))
            << "chunk " << Id;
    for (int32_t Id : R.KeyFrames)
        EXPECT_EQ(Played["keyFrames"].value(std::to_string(Id), std::string()),
                  Fakes::Sha256Hex(BlobBytes('K', Id, R.KeyFrameSize)))
            << "key frame " << Id;

    // The client is gone, and with it the server: nothing of the playback is left running.
    EXPECT_TRUE(Pump([] { return !HasReplayServer(ReplayGame); }, 10s * TestSupport::TimeScale()))
        << "the spectator server outlived its game client";
    EXPECT_FALSE(TestSupport::PortAnswers(Port));
    EXPECT_TRUE(Pump([] { return Halix::DescendantProcesses(::getpid()).empty(); }, 5s));
    EXPECT_TRUE(View.Errors.empty()) << View.Errors[0];
}

TEST_F(GameListPlayTest, ClientThatEndsBeforeTheReplayBeganIsToldAndItsServerStops)
{
    ::setenv("STANDIN_GAME_CLIENT", "/bin/false", 1); // what the fake Wine runs as the game
    DoubleClick(0);
    ASSERT_TRUE(HasReplayServer(ReplayGame)) << (Told.empty() ? "" : Told[0]);
    EXPECT_TRUE(Pump([&] { return !View.Errors.empty(); }, 10s * TestSupport::TimeScale()));
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_NE(View.Errors[0].find("before the replay began"), std::string::npos) << View.Errors[0];
    EXPECT_FALSE(HasReplayServer(ReplayGame));
}

TEST_F(GameListPlayTest, GameWithoutAPlayableReplayTellsTheUserAndStartsNothing)
{
    struct TCase {
        const char* Name;
        int Row;
        std::function<void(const fs::path&)> Change; // done to the replay file after the listing
        const char* Told;                            // the page's message, or
        const char* Error;                           // the playback view's error
    };
    const TCase Cases[] = {
        {"no replay file", 1, nullptr, "There is no replay of this game.", nullptr},
        {"damaged since listed", 0,
         [](const fs::path& File) { TestSupport::WriteAll(File, std::string(4096, '\x7f')); }, nullptr,
         "Failed to load replay file."},
        {"deleted since listed", 0, [](const fs::path& File) { fs::remove(File); },
         "There is no replay of this game.", nullptr},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Write(ReplayFile(), R);
        Told.clear();
        View.Errors.clear();
        if (Case.Change)
            Case.Change(ReplayFile());

        DoubleClick(Case.Row);
        Pump([] { return false; }, 50ms);
        if (Case.Told) {
            ASSERT_EQ(Told.size(), 1u);
            EXPECT_NE(Told[0].find(Case.Told), std::string::npos) << Told[0];
            EXPECT_TRUE(View.Errors.empty()) << View.Errors[0];
        } else {
            ASSERT_EQ(View.Errors.size(), 1u) << (Told.empty() ? "" : Told[0]);
            EXPECT_NE(View.Errors[0].find(Case.Error), std::string::npos) << View.Errors[0];
            EXPECT_NE(View.Errors[0].find(ReplayFile().string()), std::string::npos) << View.Errors[0];
            EXPECT_TRUE(Told.empty()) << Told[0];
        }
        EXPECT_FALSE(HasReplayServer(ReplayGame));
        EXPECT_TRUE(Halix::DescendantProcesses(::getpid()).empty()) << "a game client was started";
    }
    EXPECT_FALSE(fs::exists(Report()));
}

} // namespace
