// The update service against a stand-in of the maker's web service and paste service on
// 127.0.0.1: the status file and what follows from it, the game-version table, the badge
// merge, the condition without any remote file, and the update download.
#include "Halix/Classes/LogFile.h"
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "HeadlessPump.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Update.h"
#include "Qorva/Global.h"
#include "Qorva/Services/UpdateService.h"
#include "Qorva/Utils/Deployment.h"
#include "TestSupport.h"
#include "fakes/FakeMakerService.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace Qorva;
using namespace std::chrono_literals;
using Fakes::TFakeMakerService;

// Records what the main window would show and open.
class TRecordingUpdateView final : public IUpdateView {
  public:
    void ShowUpdateState(const TUpdateState& State, const TUpdateBanner& Banner) override
    {
        // Banners grows along with States, so the same index gives a state and the banner shown
        // with it.
        States.push_back(State);
        Banners.push_back(Banner);
    }
    // Only the received count is kept; its last entry is compared with the package size.
    void ShowUpdateProgress(int64_t Received, int64_t) override { Progress.push_back(Received); }
    void OpenUrl(const std::string& Url) override { Opened.push_back(Url); }
    std::vector<TUpdateState> States;
    std::vector<TUpdateBanner> Banners;
    std::vector<int64_t> Progress;
    std::vector<std::string> Opened;
};

class TRecordingHomePage final : public IHomePageView {
  public:
    void ShowHomePageContent(const THomePageContent& Content) override { Contents.push_back(Content); }
    void BadgesRefreshed() override { ++BadgeRefreshes; }
    std::vector<THomePageContent> Contents;
    int BadgeRefreshes = 0;
};

// Runs until Condition holds, serving the main thread; generous for loaded machines.
bool PumpUntil(const std::function<bool()>& Condition)
{
    // The limit is 20000 ms times the machine's time scale.
    return TestSupport::HeadlessPump()(Condition,
                                       std::chrono::milliseconds(20000 * TestSupport::TimeScale()));
}

class UpdateServiceTest : public ::testing::Test {
  protected:
    UpdateServiceTest()
    {
        TestSupport::HeadlessPump(); // this thread is the main thread
        TServiceManager::ResetForTests();
        Halix::TThreadManager::ResetForTests();
        TUpdate::ResetForTests();
        ClearDeploymentSettings();
        ClearBadges();
        Halix::SetProgramLog(&FLog);
        Halix::LoadLanguage(0);
        // Data go to the temporary folder, so client_ver.txt and downloaded packages land there
        // and are removed with it.
        SetDataDirectory(FDir.Path().string() + "/");
        // Each test starts with a single built-in game-version line.
        SetClientVersionList({"built-in"}, BuiltInClientVersionsRevision);
        SetUpdateView(&FView);
        SetHomePageView(&FHome);
        // Configure runs after ClearDeploymentSettings; the offline case shows that with the
        // settings cleared and no Configure, the service reports PasteServiceURL as empty.
        FMaker.Configure();
    }
    ~UpdateServiceTest() override
    {
        // Services are freed and worker threads ended before the views are detached, and all of
        // this happens before the FView and FHome members are destroyed.
        TServiceManager::FreeAll();
        Halix::TThreadManager::TerminateThreads(nullptr);
        TServiceManager::ResetForTests();
        Halix::TThreadManager::ResetForTests();
        SetUpdateView(nullptr);
        SetHomePageView(nullptr);
        TUpdate::ResetForTests();
        ClearDeploymentSettings();
        ClearBadges();
        SetClientVersionList({}, BuiltInClientVersionsRevision);
        SetDataDirectory("");
        Halix::SetProgramLog(nullptr);
    }
    // A service whose clock is FNow. The service manager owns it.
    TUpdateService* NewService(int32_t Interval = 300000)
    {
        // The clock lambda reads FNow, so changing FNow changes the service's time; the 1440min
        // value is the badge period, as the FNow + 1440min check shows.
        return new TUpdateService({Interval, 1440min, [this] { return FNow; }});
    }
    bool Logged(const std::string& Part) const
    {
        const auto Lines = FLog.Lines();
        return std::any_of(Lines.begin(), Lines.end(),
                           [&](const std::string& L) { return L.find(Part) != std::string::npos; });
    }

    TestSupport::TTempDir FDir;
    Halix::TLogFile FLog{FDir.Path().string() + "/", "Test"};
    TScopedSettings FSettings{(FDir / "settings.ini").string()};
    TFakeMakerService FMaker;
    TRecordingUpdateView FView;
    TRecordingHomePage FHome;
    Halix::TDateTime FNow = Halix::EncodeDate(2026, 3, 1);
};

TEST_F(UpdateServiceTest, FollowsTheMirrorWhenThePasteServiceFails)
{
    FMaker.SetPasteFailing(true);
    FMaker.SetStatus(
        R"({"version": "5.10.0", "display_version": "2.10.0", "installer": "https://example.org/dl",
        "currentPatch": "8.24", "patchNotes": "https://example.org/notes", "submitReplayErrors": true,
        "submitMissingSpells": true, "featuredNews": {"title": "News", "text": "Text"}})");
    auto* Service = NewService();

    // PerformTask is called directly on this thread without starting the service, so each call is
    // one whole round and the views have been called by the time it returns.
    Service->PerformTask();
    EXPECT_EQ(FMaker.RequestCount(TFakeMakerService::PasteStatusPath), 1u);
    // With the paste service failing, the round asks the mirror once.
    EXPECT_EQ(FMaker.RequestCount(TFakeMakerService::MirrorStatusPath), 1u);
    ASSERT_EQ(FView.States.size(), 1u);
    // 5.10.0 counts as newer than the running 5.9.0, so versions are compared as numbers, not as
    // text.
    EXPECT_EQ(FView.States[0].Status, TUpdateStatus::Available);
    EXPECT_EQ(FView.States[0].Offer.InstallerPage, "https://example.org/dl");
    EXPECT_EQ(FView.Banners[0].Title, "New version available (v2.10.0)");
    EXPECT_EQ(FView.Banners[0].Action, "Download update");
    EXPECT_EQ(FView.Banners[0].Colour, 0xFFFFFFFFu);
    EXPECT_TRUE(FView.Banners[0].DownloadAreaVisible);
    EXPECT_FALSE(FView.Banners[0].ProgressVisible);
    EXPECT_TRUE(SubmitReplayErrors());
    EXPECT_TRUE(SubmitMissingSpells());
    ASSERT_EQ(FHome.Contents.size(), 1u);
    EXPECT_EQ(FHome.Contents[0].CurrentPatch, "8.24");
    EXPECT_EQ(FHome.Contents[0].NewsTitle, "News");
    // The check counts as done after a successful round.
    EXPECT_TRUE(TServiceManager::IsActive(ConditionUpdateChecked));

    // The paste service is back with the running version: up to date, flags off again.
    FMaker.SetPasteFailing(false);
    FMaker.SetStatus(R"({"version": "5.9.0"})");
    Service->PerformTask();
    // Still one mirror request: the mirror is asked only when the paste service fails.
    EXPECT_EQ(FMaker.RequestCount(TFakeMakerService::MirrorStatusPath), 1u);
    EXPECT_EQ(FView.States.back().Status, TUpdateStatus::UpToDate);
    EXPECT_EQ(FView.Banners.back().Title, "Update status:");
    EXPECT_EQ(FView.Banners.back().Action, "You are up to date !");
    EXPECT_EQ(FView.Banners.back().Colour, 0xFF2E8B57u);
    EXPECT_FALSE(FView.Banners.back().DownloadAreaVisible);
    // A status without the flag turns it off.
    EXPECT_FALSE(SubmitReplayErrors());
    // A missing currentPatch is shown as "?".
    EXPECT_EQ(FHome.Contents.back().CurrentPatch, "?");

    // An error page of the paste service that happens to be JSON changes nothing.
    FMaker.SetStatus(R"({"message": "rate limited", "submitReplayErrors": true})");
    Service->PerformTask();
    // Still two states: the view is not called for an ignored file, and the flags keep their
    // earlier values.
    EXPECT_EQ(FView.States.size(), 2u);
    EXPECT_FALSE(SubmitReplayErrors());
    EXPECT_TRUE(Logged("Status file ignored (no \"version\")"));
}

TEST_F(UpdateServiceTest, FeaturedListsAreRebuiltOnlyOnChangedNonEmptyText)
{
    auto* Service = NewService();
    struct TRound {
        const char* Videos;
        const char* Articles;
        bool VideosRebuilt;
        bool ArticlesRebuilt;
    };
    const TRound Rounds[] = {
        {R"([{"id": "v1", "title": "One"}])", "[]", true, false},
        {R"([{"id": "v1", "title": "One"}])", "[]", false, false}, // unchanged
        {R"([{"id": "v2", "title": "Two"}])", R"([{"link": "l", "title": "A"}])", true, true},
        {"[]", R"([{"link": "l", "title": "A"}])", false, false}, // empty: the page keeps its list
        {R"([{"id": "v2", "title": "Two"}])", R"([{"link": "l", "title": "A"}])", false, false},
    };
    // Round 2 repeats round 1, so nothing is rebuilt; round 4 sends an empty video list, which
    // leaves the page's list as it was; round 5 sends v2 again, the last non-empty text, so it is
    // not rebuilt either; "[]" never rebuilds, as round 1's articles show.
    for (const auto& R : Rounds) {
        FMaker.SetStatus(std::string(R"({"version": "1.0", "featuredVids": )") + R.Videos +
                         R"(, "featuredArticles": )" + R.Articles + "}");
        Service->PerformTask();
        // The page gets one content per round, even when nothing is rebuilt.
        const THomePageContent& C = FHome.Contents.back();
        EXPECT_EQ(C.Videos.has_value(), R.VideosRebuilt) << R.Videos;
        EXPECT_EQ(C.Articles.has_value(), R.ArticlesRebuilt) << R.Articles;
        EXPECT_FALSE(C.Replays.has_value());
    }
    EXPECT_EQ(FHome.Contents.size(), std::size(Rounds));
    EXPECT_EQ(FHome.Contents[2].Videos->at(0).Id, "v2");
    EXPECT_EQ(FHome.Contents[2].Articles->at(0).Link, "l");
}

TEST_F(UpdateServiceTest, AGameVersionTableWithEighteenFieldsIsIgnoredAndRetried)
{
    int Replaced = 0;
    const Halix::TScopedConnection Listener = AddClientVersionListListener([&Replaced] { ++Replaced; });
    // The Eighteen header has 18 comma-separated fields; the Twenty header has 20.
    const std::string Eighteen =
        "Version,proj,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,timestamp\n8.24,,,,,,,,,,,,,,,,,1\n";
    const std::string Twenty =
        "Version,proj,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,timestamp\n9.1,,,,,,,,,,,,,,,,,,,2\n";
    // The status offers revision 49 of the table.
    FMaker.SetStatus(R"({"version": "1.0", "clientVersions": 49})");
    auto* Service = NewService();

    // Not there yet, then too few fields: the table stays and the next round asks again.
    Service->PerformTask();
    FMaker.SetClientVersions(Eighteen);
    Service->PerformTask();
    // Two requests: the round with no table and the round with eighteen fields.
    EXPECT_EQ(FMaker.RequestCount(TFakeMakerService::ClientVersionsPath), 2u);
    EXPECT_EQ(ClientVersionList(), std::vector<std::string>{"built-in"});
    // The revision stays at 48, one below the offered 49, so the next round asks again.
    EXPECT_EQ(ClientVersionsRevision(), 48);
    EXPECT_FALSE(Halix::FileExists(FDir / "client_ver.txt"));
    EXPECT_EQ(Replaced, 0);
    // The check still counts as done even though the table was refused.
    EXPECT_TRUE(TServiceManager::IsActive(ConditionUpdateChecked));

    FMaker.SetClientVersions(Twenty);
    Service->PerformTask();
    // The list holds the file's lines without their newlines, header first.
    EXPECT_EQ(ClientVersionList(),
              (std::vector<std::string>{Twenty.substr(0, Twenty.find('\n')), "9.1,,,,,,,,,,,,,,,,,,,2"}));
    EXPECT_EQ(ClientVersionsRevision(), 49);
    EXPECT_EQ(TestSupport::ReadAll(FDir / "client_ver.txt"), Twenty);
    // The new revision is saved in the settings file as well.
    EXPECT_EQ(Halix::ReadSetting(FSettings.Store(), SettingKey::ClientVersions), 49);
    EXPECT_EQ(Replaced, 1);

    // In use now: not fetched again.
    Service->PerformTask();
    // Still three: the round that took the table made the third request, and with revision 49 in
    // use no fourth request follows.
    EXPECT_EQ(FMaker.RequestCount(TFakeMakerService::ClientVersionsPath), 3u);
}

TEST_F(UpdateServiceTest, BadgesAreMergedOnceADayAndOnlyFromADocument)
{
    FMaker.SetStatus(R"({"version": "1.0"})");
    const TAccount A("Alpha", "euw", 11);
    const TAccount B("Beta", "na", 22);
    // Counts requests to both sources, whichever one serves the badges.
    auto BadgeRequests = [this] {
        return FMaker.RequestCount(TFakeMakerService::PasteBadgesPath) +
               FMaker.RequestCount(TFakeMakerService::MirrorBadgesPath);
    };
    auto* Service = NewService();
    const Halix::TDateTime Created = Service->UpdateBadgesTime();
    EXPECT_EQ(Created, FNow); // the first round refreshes them

    // No badge file anywhere, then an empty one: nothing merged, asked again next round.
    Service->PerformTask();
    FMaker.SetBadges("");
    size_t Asked = BadgeRequests();
    Service->PerformTask();
    // The empty file was asked for, but the due time, the merge and the page are unchanged.
    EXPECT_GT(BadgeRequests(), Asked);
    EXPECT_EQ(Service->UpdateBadgesTime(), Created);
    EXPECT_EQ(FHome.BadgeRefreshes, 0);

    FMaker.SetBadges(R"({"blue": [{"id": 11, "server": "euw", "name": "Alpha"}], "red": [], "white": []})");
    Asked = BadgeRequests();
    Service->PerformTask();
    // Exactly one request: the paste service served the document, so the mirror was not asked.
    EXPECT_EQ(BadgeRequests(), Asked + 1);
    EXPECT_TRUE(IsOnBadgeList(TBadge::Blue, A));
    // The next refresh is due one day later.
    EXPECT_EQ(Service->UpdateBadgesTime(), FNow + 1440min);
    EXPECT_EQ(FHome.BadgeRefreshes, 1);

    // Within the day the file is not asked for.
    FMaker.SetBadges(R"({"blue": [{"id": 11, "server": "euw", "name": "Alpha"},
                                  {"id": 22, "server": "na", "name": "Beta"}]})");
    // 23 h is still before the due time: no request is made, and Beta stays off the list.
    FNow = FNow + 23h;
    Service->PerformTask();
    EXPECT_EQ(BadgeRequests(), Asked + 1);
    EXPECT_FALSE(IsOnBadgeList(TBadge::Blue, B));

    // At 24 h the due time is reached, and the new file adds Beta.
    FNow = FNow + 1h;
    Service->PerformTask();
    EXPECT_EQ(BadgeRequests(), Asked + 2);
    EXPECT_TRUE(IsOnBadgeList(TBadge::Blue, B));
    // Alpha is in both files but is listed only once.
    EXPECT_EQ(BadgeList(TBadge::Blue).size(), 2u); // Alpha once
    EXPECT_EQ(FHome.BadgeRefreshes, 2);
}

// A service that needs the update check, as game detection does.
class TWaitsForTheCheck final : public TService {
  public:
    TWaitsForTheCheck() { SetRequiredConditions(ConditionAccountKnown | ConditionUpdateChecked); }
    // The task does nothing; only whether the service starts matters.
    void PerformTask() override {}
};

TEST_F(UpdateServiceTest, OfflineOrUnconfiguredTheCheckStillEnablesItsDependents)
{
    for (const bool Configured : {false, true}) {
        SCOPED_TRACE(Configured ? "both sources failing" : "no address configured");
        // Frees the previous round's services, so the second round starts with none.
        TServiceManager::FreeAll();
        TServiceManager::ResetForTests();
        ClearDeploymentSettings();
        if (Configured) {
            FMaker.Configure();
            FMaker.SetPasteFailing(true);
            FMaker.SetMirrorFailing(true);
        }
        auto* Update = NewService(60000);
        auto* Dependent = new TWaitsForTheCheck();
        TServiceManager::StartAll();
        // The update service needs ConditionAccountKnown and does not start before it is set.
        EXPECT_FALSE(Update->Started());
        TServiceManager::SetCondition(ConditionAccountKnown, true);
        EXPECT_TRUE(Update->Started());
        // The dependent starts only once the round has set ConditionUpdateChecked, which happens
        // whether the sources fail or are not configured at all.
        ASSERT_TRUE(PumpUntil([&] { return Dependent->Started(); }));
        EXPECT_TRUE(TServiceManager::IsActive(ConditionUpdateChecked));
        // No status was read, so the state stays Unknown and the view is never called.
        EXPECT_EQ(TUpdate::State().Status, TUpdateStatus::Unknown);
        EXPECT_TRUE(FView.States.empty());
        if (Configured)
            EXPECT_TRUE(Logged("Failed retrieving remote config file (status.txt"));
        else
            EXPECT_TRUE(Logged("not configured (PasteServiceURL is empty)"));
    }
}

class UpdateDownloadTest : public UpdateServiceTest {
  protected:
    // Offers version 6.0 with the package Name and the given digest field.
    void Offer(const std::string& Name, const std::string& DigestField)
    {
        // The update field points at FMaker's package URL for Name; DigestField is inserted right
        // after it, so it must be empty or start with a comma.
        FMaker.SetStatus(
            R"({"version": "6.0", "display_version": "3.0", "installer": "https://example.org/dl",
            "silent_version": "9.0", "update": ")" +
            FMaker.PackageUrl(Name) + "\"" + DigestField + "}");
        // Each call adds another service, owned by the manager and freed in the destructor.
        NewService()->PerformTask();
        ASSERT_EQ(TUpdate::State().Status, TUpdateStatus::Available);
    }
    std::string DigestOf(const std::string& Bytes)
    {
        TestSupport::WriteAll(FDir / "digest.tmp", Bytes);
        // The digest is taken through a file because FileSHA256 works on paths.
        return Halix::FileSHA256(FDir / "digest.tmp");
    }
};

TEST_F(UpdateDownloadTest, AWrongOrMissingDigestIsRefusedAndTheInstallerPageOpened)
{
    const std::string Bytes = "MZ not really an installer";
    struct TCase {
        std::string DigestField;
        size_t Requests;
        const char* Logged;
    };
    // The rows are no digest, a digest that is too short, and a well-formed digest that does not
    // match; the first two are refused before any download, and the third downloads once and then
    // fails the check.
    const TCase Cases[] = {
        {"", 0, "Update failed: Refused the status file gives no SHA-256"},
        {R"(, "update_sha256": "12ab")", 0, "Update failed: Refused the status file gives no SHA-256"},
        {R"(, "update_sha256": ")" + std::string(64, '0') + "\"", 1, "Update failed: Digest the SHA-256 of"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.DigestField);
        // The index from &C - Cases gives setup0.exe, setup1.exe and setup2.exe, so each case
        // counts only its own requests.
        const std::string Name = "setup" + std::to_string(&C - Cases) + ".exe";
        FMaker.SetPackage(Name, Bytes);
        FView.Opened.clear();
        Offer(Name, C.DigestField);
        // Download returns its result directly, so all the checks below follow at once.
        EXPECT_FALSE(TUpdate::Download(nullptr));
        EXPECT_EQ(FMaker.RequestCount("/downloads/" + Name), C.Requests);
        EXPECT_TRUE(Logged(C.Logged));
        const auto File = TUpdate::PackageFileName(FMaker.PackageUrl(Name));
        // The target name comes from the running version, not the offered one.
        EXPECT_EQ(File.filename(), "Quillane2 (v5.9.0) Update.exe");
        EXPECT_FALSE(Halix::FileExists(File));
        // Neither the package nor its .part file is left behind.
        EXPECT_FALSE(Halix::FileExists(File.string() + ".part"));
        // A failed download marks the offer's UpdateUrl as "error" and withdraws the offer.
        EXPECT_EQ(TUpdate::State().Offer.UpdateUrl, "error");
        EXPECT_FALSE(TUpdate::State().Offer.UpdateAvailable);

        // Install after a failure sets Failed and opens the installer page instead.
        TUpdate::Install();
        EXPECT_EQ(TUpdate::State().Status, TUpdateStatus::Failed);
        EXPECT_FALSE(TUpdate::State().UpdateDownloading);
        EXPECT_EQ(FView.Banners.back().Action,
                  "Update failed. The download page has been opened: please download "
                  "the new version from there.");
        EXPECT_EQ(FView.Opened, std::vector<std::string>{"https://example.org/dl"});
    }
}

TEST_F(UpdateDownloadTest, OnlyAWebInstallerPageIsOpened)
{
    // A file URL, a bare path and a script URL, none of which is a web address.
    for (const char* Page : {"file:///usr/bin/xterm", "/usr/bin/xterm", "javascript:alert(1)"}) {
        FView.Opened.clear();
        FMaker.SetStatus(
            std::string(R"({"version": "6.0", "update": "http://127.0.0.1:1/x", "installer": ")") + Page +
            "\"}");
        NewService()->PerformTask();
        EXPECT_FALSE(TUpdate::Download(nullptr));
        TUpdate::Install();
        EXPECT_EQ(TUpdate::State().Status, TUpdateStatus::Failed);
        // Nothing is opened, and the log says why.
        EXPECT_TRUE(FView.Opened.empty()) << Page;
        EXPECT_TRUE(Logged("installer page not opened (not a web address: " + std::string(Page)));
    }
}

TEST_F(UpdateDownloadTest, AVerifiedPackageIsOfferedAndNeverStarted)
{
    // Were it ever run, it would leave a mark.
    const auto Mark = FDir / "it ran";
    // A shell script that would create Mark, padded to over 600000 bytes.
    const std::string Bytes = "#!/bin/sh\ntouch '" + Mark.string() + "'\n" + std::string(600000, '#') + "\n";
    FMaker.SetPackage("quillane2.sh", Bytes);
    // The digest is given in upper case, so the comparison must ignore the case of the hex
    // letters.
    Offer("quillane2.sh", R"(, "update_sha256": ")" + Halix::UpperCase(DigestOf(Bytes)) + "\"");

    // StartDownload returns at once; the download continues while the pump runs.
    ASSERT_TRUE(TUpdate::StartDownload());
    EXPECT_FALSE(TUpdate::StartDownload()) << "a second download while one runs";
    EXPECT_TRUE(FView.Banners.back().ProgressVisible);
    // Serves the main thread until the download leaves Downloading, whether it succeeds or fails.
    ASSERT_TRUE(PumpUntil([] { return TUpdate::State().Status != TUpdateStatus::Downloading; }));

    const TUpdateState State = TUpdate::State();
    EXPECT_EQ(State.Status, TUpdateStatus::Downloaded);
    EXPECT_FALSE(State.UpdateDownloading);
    const auto File = FDir / "Quillane2 (v5.9.0) Update.sh";
    EXPECT_EQ(State.DownloadedFile, File.string());
    EXPECT_EQ(TestSupport::ReadAll(File), Bytes);
    EXPECT_FALSE(Halix::FileExists(File.string() + ".part"));
    ASSERT_FALSE(FView.Progress.empty());
    // The last progress report equals the whole package.
    EXPECT_EQ(FView.Progress.back(), static_cast<int64_t>(Bytes.size()));
    // Offered by its folder, never opened or started itself.
    EXPECT_EQ(FView.Opened, std::vector<std::string>{FDir.Path().string()});
    EXPECT_NE(FView.Banners.back().Action.find(File.string()), std::string::npos);
    // Gives a started package time to leave its mark, so the check below would find it.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Halix::FileExists(Mark));

    // The next round offers the same version: the package stays offered, no second download.
    NewService()->PerformTask();
    EXPECT_EQ(TUpdate::State().Status, TUpdateStatus::Downloaded);
    EXPECT_FALSE(TUpdate::StartDownload());
    // One request over both rounds.
    EXPECT_EQ(FMaker.RequestCount("/downloads/quillane2.sh"), 1u);
}

} // namespace
