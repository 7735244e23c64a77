// Sharing from the game list against the real S3-compatible server (s3rver) and the maker's
// web service stand-in: the share button puts the replay into the bucket, registers it and
// marks the game; a failed registration is logged by size only; a shared replay's link
// downloads it and lists its game; a name that is not a game's is refused before any request.
#include "Halix/APIs/S3.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Base64.h"
#include "MatchFixtures.h"
#include "Qorva/Forms/GameListPage.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/LRFReplay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Replays/SpectatorFixture.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "TestSupport.h"
#include "fakes/FakeHttpServer.h"
#include "fakes/FakeReplayService.h"
#include "fakes/S3Server.h"
#include "ui/QtPump.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using namespace Qorva;
namespace fs = std::filesystem;

namespace {

// Generated games 1 ... 4, newest first; game 4 (EUW) has a replay file with three screenshots.
constexpr int64_t SharedGame = 4;
// The bucket key an upload of game 4 in EUW must land under. The region is upper-case here
// although setup stores the replay path with "euw".
const std::string SharedKey = "replays/replay_4_EUW.lrf";

// Each test gets a temporary folder, the S3 server and a bucket on it, a running replay service
// whose URL is the MakerServiceURL setting, and a shown game list page. The page's messages are
// collected in FTold and the URLs it opens in FOpened.
class GameListShareTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // An empty endpoint means the S3 server did not start. Problem() gives the reason, and the
        // test stops before anything depends on the server.
        ASSERT_FALSE(FS3.Endpoint().empty()) << FS3.Problem();
        // Clearing first means MakerServiceURL is the only deployment value the page sees here.
        ClearDeploymentSettings();
        FService.Start();
        SetDeploymentValue(DeploymentKey::MakerServiceURL, FService.BaseUrl());
        Halix::SetProgramLog(&FLog);
        // Kept so TearDown can put the global replay directory back for the tests that follow.
        FPreviousReplayFolder = ReplayDirectory();
        SetReplayDirectory((FDir / "replays").string() + "/");

        SpectatorFixture::TReplayFile R;
        R.GameId = SharedGame;
        R.Chunks = SpectatorFixture::Range(1, 6);
        R.KeyFrames = SpectatorFixture::Range(1, 3);
        // GameId is set to SharedGame so the file matches the database row that SetReplayFile
        // points at it.
        SpectatorFixture::Write(ReplayFile(), R);
        {
            // The write lease lives only in this block, so the screenshots are in the file before
            // the database and the page use it.
            TReplayLease Replay(ReplayFile().string(), TReplayAccess::Write);
            auto* Lrf = dynamic_cast<TLRFReplay*>(Replay.Get());
            ASSERT_NE(Lrf, nullptr);
            // Three screenshots. The upload test expects the middle one, Base64-encoded, as the
            // registration's screenshot field.
            for (const char* Shot : {"first", "middle", "last"})
                Lrf->AddScreenshot(Shot);
        }
        FDb = OpenMatchDatabase(FDir.Path().string());
        ASSERT_TRUE(FDb);
        // Four generated games, newest first. The assertion at the end of SetUp relies on game 4
        // being the first row.
        ASSERT_TRUE(MatchFixtures::GenerateMatchDatabase(*FDb, 4, 0));
        ASSERT_TRUE(FDb->SetReplayFile(SharedGame, "euw", ReplayFile().string()));
        // The same game id in another region: it is not the shared one.
        ASSERT_TRUE(FDb->AddGameStub(SharedGame, "na", Halix::Now(), "", "Other region"));
        // Runs after every match row exists, including the NA stub, so the filter copy holds them
        // all.
        Refilter();

        FPage = std::make_unique<TGameListPage>(*FDb);
        FPage->SetInform([this](const QString& Text) { FTold.push_back(Text.toStdString()); });
        FPage->SetOpenUrl([this](const QString& Url) { FOpened.push_back(Url.toStdString()); });
        FPage->SetReplayBucket(FBucket);
        FPage->resize(1400, 800);
        FPage->show();
        FPage->DisplayValues();
        // The predicate never holds, so this just runs the Qt event loop for 20 ms to let the page
        // lay out and display.
        Pump([] { return false; }, 20ms);
        // Every test relies on this: the shared game is the list's first row.
        ASSERT_EQ(FPage->List().Row(0).GameId, SharedGame);
    }

    void TearDown() override
    {
        // The page is destroyed before the replay directory and program log are reset. Anything it
        // does while closing still sees this test's settings.
        FPage.reset();
        SetReplayDirectory(FPreviousReplayFolder);
        Halix::SetProgramLog(nullptr);
        ClearDeploymentSettings();
    }

    fs::path ReplayFile() const { return FDir / "game.lrf"; }

    void Refilter()
    {
        // The filter table is match joined with participant, so it holds one row per participant,
        // not one per game. Import tests call this again through the page's filter-initialize
        // callback.
        ASSERT_TRUE(FDb->ExecQueries({"DELETE FROM filter",
                                      "INSERT INTO filter SELECT * FROM match AS m JOIN participant AS p ON "
                                      "(m.gameId = p.gameId) AND (m.region = p.region)"},
                                     true));
    }
    // Waits for the running transfer to end.
    bool Finished()
    {
        // Pump returns false if the predicate still fails after 20 s. Callers assert on this, so a
        // transfer that hangs stops the test.
        return Pump([this] { return !FPage->Transferring(); }, 20s);
    }

    // Games with uploaded = 1 in a table, as "gameId region" texts.
    std::vector<std::string> UploadedIn(const std::string& Table)
    {
        // DISTINCT is needed because the filter table repeats a game once per participant. Without
        // it, "4 EUW" would appear several times.
        std::vector<std::string> Games;
        for (auto Q =
                 FDb->OpenQuery({"SELECT DISTINCT gameId, region FROM " + Table + " WHERE uploaded = 1"});
             !Q->Eof(); Q->Next())
            Games.push_back(Q->AsString("gameId") + " " + Q->AsString("region"));
        return Games;
    }
    std::string LogText() const
    {
        std::string Text;
        // One line per log entry. Used in failure messages and for text searches.
        for (const auto& Line : FLog.Lines())
            Text += Line + "\n";
        return Text;
    }

    // One pump helper shared by every test of the fixture.
    static inline const auto Pump = TestSupport::QtPump();
    TestSupport::TTempDir FDir;
    // Declared before FBucket because members are built in declaration order, and the bucket's
    // initializer reads this server's endpoint.
    Fakes::TS3Server FS3;
    std::shared_ptr<Halix::TS3Bucket> FBucket = std::make_shared<Halix::TS3Bucket>(
        FS3.Endpoint(), Fakes::TS3Server::AccessKey, Fakes::TS3Server::SecretKey, FS3.Bucket());
    Fakes::TFakeReplayService FService;
    // Needs FDir, which is declared earlier and so already exists.
    Halix::TLogFile FLog{FDir.Path().string() + "/", "Test"};
    std::string FPreviousReplayFolder;
    std::unique_ptr<TDatabase> FDb;
    std::unique_ptr<TGameListPage> FPage;
    std::vector<std::string> FTold, FOpened;
};

} // namespace

TEST_F(GameListShareTest, UploadPutsTheReplayRegistersItAndMarksTheGame)
{
    // The share button starts as "Upload" for a game that has not been shared.
    QPushButton* Share = FPage->ShareButton();
    ASSERT_EQ(Share->text(), "Upload");
    ASSERT_TRUE(Share->isEnabled());
    Share->click();
    // The button is disabled as soon as the transfer starts, so a second click cannot start
    // another.
    EXPECT_FALSE(Share->isEnabled()) << "one transfer at a time";
    ASSERT_TRUE(Finished());
    // FTold[0] in the message is only evaluated when the expectation fails, which is exactly when
    // the vector is not empty.
    EXPECT_TRUE(FTold.empty()) << FTold[0] << "\n" << LogText();

    const auto Size = static_cast<int64_t>(fs::file_size(ReplayFile()));
    EXPECT_EQ(FBucket->ObjectSize(SharedKey), Size);
    const auto* Bar = FPage->findChild<QProgressBar*>();
    ASSERT_NE(Bar, nullptr);
    // The progress bar's range is the file size in bytes. After the upload it is full and hidden
    // again.
    EXPECT_EQ(Bar->maximum(), Size);
    EXPECT_EQ(Bar->value(), Size) << "the progress followed the bytes put";
    EXPECT_TRUE(Bar->isHidden());
    // Exactly one request reaches the replay service: the registration at /api/create.
    const auto Posts = FService.Server().Requests();
    ASSERT_EQ(Posts.size(), 1u);
    EXPECT_EQ(Posts[0].Path, "/api/create");
    httplib::Params Form;
    // The body is a URL-encoded form. httplib's parser splits it into the data and screenshot
    // fields.
    httplib::detail::parse_query_text(Posts[0].Body, Form);
    ASSERT_TRUE(Form.count("data"));
    const auto Data = nlohmann::json::parse(Form.find("data")->second);
    EXPECT_EQ(Data.at("matchID"), SharedGame);
    ASSERT_TRUE(Form.count("screenshot"));
    EXPECT_EQ(Form.find("screenshot")->second, Halix::Base64Encode("middle"));

    // Only that game in that region, in both tables.
    EXPECT_EQ(UploadedIn("match"), std::vector<std::string>{"4 EUW"});
    // The NA stub with the same game id stays unmarked, and the region reads back as "EUW" in both
    // tables.
    EXPECT_EQ(UploadedIn("filter"), std::vector<std::string>{"4 EUW"});
    // Once shared, the same button links to the service's page, which has the form BaseUrl +
    // "/replay/" + game id.
    EXPECT_EQ(Share->text(), "Open replay page");
    ASSERT_TRUE(Share->isEnabled());
    Share->click();
    EXPECT_EQ(FOpened, std::vector<std::string>{FService.BaseUrl() + "/replay/4"});
}

TEST_F(GameListShareTest, AFailedRegistrationIsLoggedBySizeOnlyAndTold)
{
    // The service now rejects /api/create, so the object is put but the registration fails.
    FService.SetCreateFailing(true);
    FPage->ShareButton()->click();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(FTold, std::vector<std::string>{"Replay upload failed."});
    const std::string Text = LogText();
    EXPECT_NE(Text.find("Submitting replay data failed ("), std::string::npos) << Text;
    // The log gives only the screenshot's length. "middle" is 6 bytes, so its Base64 text is 8
    // characters and the line ends ", screenshot: 8 bytes)".
    EXPECT_NE(Text.find(", screenshot: " + std::to_string(Halix::Base64Encode("middle").size()) + " bytes)"),
              std::string::npos)
        << Text;
    // Neither the metadata key "fixtureKey" nor the Base64 screenshot may appear anywhere in the
    // log.
    EXPECT_EQ(Text.find("fixtureKey"), std::string::npos) << "the metadata stays out of the log";
    EXPECT_EQ(Text.find(Halix::Base64Encode("middle")), std::string::npos);
    EXPECT_TRUE(UploadedIn("match").empty());
    // The button stays "Upload", so the user can try again.
    EXPECT_EQ(FPage->ShareButton()->text(), "Upload");

    // Tried again, the registration is sent again and the game marked.
    FService.SetCreateFailing(false);
    FTold.clear();
    FPage->ShareButton()->click();
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(FTold.empty());
    // Two registrations: the failed one and the retry.
    EXPECT_EQ(FService.Server().RequestCount("/api/create"), 2u);
    EXPECT_EQ(UploadedIn("match"), std::vector<std::string>{"4 EUW"});
}

TEST_F(GameListShareTest, ALinkDownloadsTheSharedReplayAndListsItsGame)
{
    // Another user's shared replay of game 4100000001 on EUW.
    const fs::path Theirs = FDir / "theirs.lrf";
    // GameId is left at the fixture default. The checks below expect the file to carry 4100000001.
    SpectatorFixture::TReplayFile R;
    R.Chunks = SpectatorFixture::Range(1, 8);
    SpectatorFixture::Write(Theirs, R);
    {
        std::ifstream In(Theirs, std::ios::binary);
        // Puts the file straight into the bucket under the key the name "4100000001_EUW" maps to,
        // as another user's upload would.
        FBucket->PutObject(In, "replays/replay_4100000001_EUW.lrf");
    }
    // The import lists stubs too: the replay has no statistics.
    TGameListOptions Options;
    // A downloaded replay has no statistics and only gets a stub row. Without IncludeStubs the
    // list would not show it, and the selection check would fail.
    Options.IncludeStubs = true;
    FPage->SetOptions(Options);
    int32_t Initialized = 0;
    // The page calls this after an import that added a game. Counting the calls shows the filter
    // is rebuilt once per real download.
    FPage->SetRequestFilterInitialize([&] {
        ++Initialized;
        Refilter();
        FPage->DisplayValues();
    });

    FPage->ImportRemoteReplay("4100000001_EUW");
    // Repeating the running import is ignored without a message. The different name that follows
    // is refused with the wait message, so FTold holds exactly one entry.
    FPage->ImportRemoteReplay("4100000001_EUW"); // the same: nothing more
    FPage->ImportRemoteReplay("4100000002_EUW");
    EXPECT_EQ(FTold, std::vector<std::string>{"Please wait until the current import is finished."});
    ASSERT_TRUE(Finished());
    // Still one message after the transfer: the download reported no failure.
    ASSERT_EQ(FTold.size(), 1u) << FTold.back() << "\n" << LogText();
    EXPECT_EQ(Initialized, 1);

    const fs::path File = FDir / "replays" / "replay_4100000001_EUW.lrf";
    ASSERT_TRUE(fs::exists(File));
    {
        TReplayLease Replay(File.string(), TReplayAccess::MetaData);
        ASSERT_TRUE(Replay);
        EXPECT_EQ(Replay->GameId, 4100000001); // its default title was written into it since
    }
    auto Q = FDb->OpenQuery({"SELECT replayName, uploaded FROM match WHERE gameId = 4100000001"});
    ASSERT_FALSE(Q->Eof());
    // The match row points at the downloaded file. It is marked uploaded because it came from the
    // bucket.
    EXPECT_EQ(Q->AsString("replayName"), File.string());
    EXPECT_EQ(Q->AsInt64("uploaded"), 1);
    Q.reset();
    ASSERT_TRUE(FPage->SelectedRow());
    EXPECT_EQ(FPage->List().Row(*FPage->SelectedRow()).GameId, 4100000001);

    // Again, with the whole file here: its row is selected, nothing is fetched.
    FPage->View()->selectRow(static_cast<int>(*FPage->List().IndexOf(SharedGame, "EUW")));
    const auto Written = fs::last_write_time(File);
    // The region is given in lower case. The file already exists, so its write time stays the same
    // and the filter is not rebuilt a second time.
    FPage->ImportRemoteReplay("4100000001_euw");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(FPage->List().Row(*FPage->SelectedRow()).GameId, 4100000001);
    EXPECT_EQ(fs::last_write_time(File), Written);
    EXPECT_EQ(Initialized, 1);

    // Shared nowhere and not here.
    FPage->ImportRemoteReplay("4100000009_EUW");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(FTold.back(), "Invalid import URL.");
}

TEST_F(GameListShareTest, ASharedFileOfAnotherGameIsNotAdded)
{
    const fs::path Theirs = FDir / "theirs.lrf";
    SpectatorFixture::TReplayFile R; // game 4100000001
    // The file carries game 4100000001 but sits under the key for 4100000005. The import refuses
    // it, keeps no file and adds neither game.
    SpectatorFixture::Write(Theirs, R);
    {
        std::ifstream In(Theirs, std::ios::binary);
        FBucket->PutObject(In, "replays/replay_4100000005_EUW.lrf");
    }
    FPage->ImportRemoteReplay("4100000005_EUW");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(FTold, std::vector<std::string>{"Replay download failed."});
    EXPECT_FALSE(fs::exists(FDir / "replays" / "replay_4100000005_EUW.lrf"));
    EXPECT_FALSE(FDb->GameExists(4100000001, "euw"));
    EXPECT_FALSE(FDb->GameExists(4100000005, "euw"));
}

TEST_F(GameListShareTest, ANameThatIsNoGamesIsRefusedBeforeAnyRequest)
{
    // A bucket that records every request.
    Fakes::TFakeHttpServer Recorder;
    // Every GET is answered with 404. The test then expects none to have been recorded.
    Recorder.Get(".*", [](const Fakes::TRecordedRequest&, httplib::Response& Res) { Res.status = 404; });
    Recorder.Start();
    FPage->SetReplayBucket(std::make_shared<Halix::TS3Bucket>(Recorder.BaseUrl(), "key", "secret", "bucket"));
    // Names refused on their form alone: empty or missing parts, letters, path parts, an unknown
    // region, a sign, zero, a 19-digit id and a doubled region.
    for (const char* Name : {"", "_EUW", "4100000001", "4100000001_", "41x_EUW", "../4_EUW", "4_EUW/../x",
                             "4_XYZ", "-4_EUW", "0_EUW", "1234567890123456789_EUW", "4_EUW_EUW"}) {
        FTold.clear();
        FPage->ImportRemoteReplay(Name);
        // The refusal is immediate: no transfer starts, and the message is already in FTold.
        EXPECT_FALSE(FPage->Transferring()) << Name;
        EXPECT_EQ(FTold, std::vector<std::string>{"Invalid import URL."}) << Name;
    }
    EXPECT_TRUE(Recorder.Requests().empty());
}

TEST_F(GameListShareTest, SharingThatCannotWorkHereSaysWhyAndWhatToSet)
{
    // No bucket in the deployment settings: both directions say which settings are missing.
    FPage->SetReplayBucket(nullptr);
    // The upload is refused at once without a transfer. The message names the S3Endpoint setting.
    FPage->Share();
    EXPECT_FALSE(FPage->Transferring());
    ASSERT_EQ(FTold.size(), 1u);
    EXPECT_TRUE(FTold[0].starts_with("Replay upload failed.")) << FTold[0];
    EXPECT_NE(FTold[0].find("S3Endpoint"), std::string::npos) << FTold[0];
    // The download goes through a transfer before failing, but still names the missing setting.
    FPage->ImportRemoteReplay("4200000009_EUW");
    ASSERT_TRUE(Finished());
    ASSERT_EQ(FTold.size(), 2u);
    EXPECT_TRUE(FTold[1].starts_with("Replay download failed.")) << FTold[1];
    EXPECT_NE(FTold[1].find("S3Endpoint"), std::string::npos) << FTold[1];

    // A bucket that does not answer is no reason to call the link invalid.
    FPage->SetReplayBucket(std::make_shared<Halix::TS3Bucket>(
        "http://127.0.0.1:" + std::to_string(TestSupport::FreePortBlock(1)), "key", "secret", "bucket"));
    FPage->ImportRemoteReplay("4200000009_EUW");
    ASSERT_TRUE(Finished());
    ASSERT_EQ(FTold.size(), 3u);
    EXPECT_EQ(FTold[2], "Replay download failed.");
    EXPECT_NE(LogText().find("the replay bucket did not answer"), std::string::npos) << LogText();

    // Shared, but the maker's service is not set up: its page cannot be opened, and it says so.
    FPage->SetReplayBucket(FBucket);
    // A successful share adds no message, so FTold stays at three.
    FPage->Share();
    ASSERT_TRUE(Finished());
    ASSERT_EQ(FTold.size(), 3u) << FTold.back();
    // Removes MakerServiceURL. Share on the already-shared game then opens nothing and names that
    // setting instead.
    ClearDeploymentSettings();
    FPage->Share();
    EXPECT_TRUE(FOpened.empty());
    ASSERT_EQ(FTold.size(), 4u);
    EXPECT_NE(FTold[3].find("MakerServiceURL"), std::string::npos) << FTold[3];
}
