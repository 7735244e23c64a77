// The maker's replay service against a stand-in on 127.0.0.1.
#include "Halix/Classes/LogFile.h"
#include "Qorva/LoLAPI/QuillaneAPI.h"
#include "Qorva/Utils/Deployment.h"
#include "TestSupport.h"
#include "fakes/FakeReplayService.h"

#include <gtest/gtest.h>

using Fakes::TFakeReplayService;
using Qorva::TQuillaneAPI;

namespace {

class QuillaneAPITest : public ::testing::Test {
  protected:
    // Settings are cleared before the service URL is set, so no value from another test remains.
    // The URL is the fake's base plus a trailing "/".
    void SetUp() override
    {
        Qorva::ClearDeploymentSettings();
        Halix::SetProgramLog(&FLog);
        FService.Start();
        Qorva::SetDeploymentValue(Qorva::DeploymentKey::MakerServiceURL, FService.BaseUrl() + "/");
    }
    void TearDown() override
    {
        // Detaches FLog before it is destroyed with the fixture.
        Halix::SetProgramLog(nullptr);
        Qorva::ClearDeploymentSettings();
    }
    std::string LogText() const
    {
        std::string Text;
        for (const auto& Line : FLog.Lines())
            Text += Line + "\n";
        return Text;
    }

    TestSupport::TTempDir FDir;
    // Built from FDir's path, so FDir must be declared first, because members are initialized in
    // declaration order.
    Halix::TLogFile FLog{FDir.Path().string() + "/", "Test"};
    TFakeReplayService FService;
};

} // namespace

TEST_F(QuillaneAPITest, SharedReplaysOfAnAccount)
{
    const int64_t Now = Halix::ToUnixSeconds(Halix::NowUtc());
    // The fake answers a search for this name with six shared replays. Each entry lists
    // participants as triples of account id, champion and team.
    FService.SetSearchAnswer(
        "Faker Fan",
        TFakeReplayService::SearchAnswer({
            // Third in the list, on team 2.
            TFakeReplayService::SharedReplay(4001, "kr", "Pentakill", 1500000000,
                                             {{11, 1, 1}, {12, 2, 1}, {77, 103, 2}, {13, 3, 2}}),
            // Shared last week (after the old fixed limit of 1 700 000 000).
            TFakeReplayService::SharedReplay(4002, "euw", "Recent", Now - 7 * 86400, {{77, 62, 1}}),
            // A broken timestamp, and a future one.
            TFakeReplayService::SharedReplay(4003, "na", "Old", 1100000000, {{77, 1, 1}}),
            TFakeReplayService::SharedReplay(4004, "na", "Future", Now + 3 * 86400, {{77, 1, 1}}),
            // The account is not in this one: only the replay is listed.
            TFakeReplayService::SharedReplay(4005, "eune", "Others", 1500000000, {{11, 1, 1}}),
            // Already in the collection: kept as it was.
            TFakeReplayService::SharedReplay(4006, "euw", "Known", 1500000000, {{77, 1, 1}}),
        }));
    Qorva::TMatchCollection Collection;
    Collection.Matches[4006].Title = "mine";
    Collection.Replays[4006] = "mine";
    // Id 77 is matched against the first value of each participant triple.
    const auto Account = Qorva::TAccount::Create("Faker Fan", "euw", 77);
    ASSERT_TRUE(TQuillaneAPI::RetrieveMatchList(Account, Collection)) << LogText();

    // The space in the name goes out as %20.
    EXPECT_EQ(FService.Server().Requests().at(0).Query, "query=Faker%20Fan");
    // 4005 has no participant 77, so it becomes no match. 4006 was already present and is kept as
    // it was.
    ASSERT_EQ(Collection.Matches.size(), 5u); // 4001-4004 and the known 4006
    const auto& First = Collection.Matches.at(4001);
    // The account is the third participant of 4001, so UserId is 3. Team 2 becomes TeamId 200 and
    // the middle value, 103, is the champion.
    EXPECT_EQ(First.UserId, 3);
    EXPECT_EQ(First.TeamId, 200);
    EXPECT_EQ(First.ChampId, 103);
    EXPECT_EQ(First.Title, "Pentakill");
    EXPECT_TRUE(First.Uploaded);
    EXPECT_EQ(First.Account.Name(), "Faker Fan");
    EXPECT_EQ(First.Account.Id(), 77);
    // The server comes from the replay's region "kr", not from the account's "euw".
    EXPECT_EQ(First.Account.Server, "kr");
    EXPECT_EQ(First.Date, Halix::FromUnixSeconds(1500000000));
    EXPECT_EQ(Collection.Matches.at(4002).Date, Halix::FromUnixSeconds(Now - 7 * 86400));
    // The very old and the future timestamps leave Date at the default TDateTime, while last
    // week's timestamp is kept.
    EXPECT_EQ(Collection.Matches.at(4003).Date, Halix::TDateTime());
    EXPECT_EQ(Collection.Matches.at(4004).Date, Halix::TDateTime());
    EXPECT_EQ(Collection.Matches.at(4006).Title, "mine");
    // All six replays go into Replays by region, including 4005, while 4006 keeps its existing
    // "mine".
    EXPECT_EQ(Collection.Replays.size(), 6u);
    EXPECT_EQ(Collection.Replays.at(4005), "eune");
    EXPECT_EQ(Collection.Replays.at(4006), "mine");
    EXPECT_NE(LogText().find("Quillane API: "), std::string::npos);
    // The request log line carries the elapsed milliseconds, the status and the path.
    EXPECT_NE(LogText().find("ms (200):  /api/search?query=Faker%20Fan"), std::string::npos) << LogText();
}

TEST_F(QuillaneAPITest, FailedSearchesLeaveTheCollectionAlone)
{
    FService.SetSearchAnswer("Broken", "<html>500</html>");
    // The status is "error", so the answer fails even though it carries data.
    FService.SetSearchAnswer("Refused", R"({"status":"error","data":[{"replay":{"riot_id":1}}]})");
    for (const char* Name : {"Broken", "Refused"}) {
        Qorva::TMatchCollection Collection;
        EXPECT_FALSE(TQuillaneAPI::RetrieveMatchList(Qorva::TAccount::Create(Name, "euw", 5), Collection))
            << Name;
        EXPECT_TRUE(Collection.Matches.empty() && Collection.Replays.empty()) << Name;
    }
    // No id, no question.
    Qorva::TMatchCollection Collection;
    const size_t Asked = FService.Server().Requests().size();
    // With account id 0 the call fails before any request is sent, so the request count is
    // unchanged.
    EXPECT_FALSE(TQuillaneAPI::RetrieveMatchList(Qorva::TAccount::Create("Nobody", "euw", 0), Collection));
    EXPECT_EQ(FService.Server().Requests().size(), Asked);
}

TEST_F(QuillaneAPITest, ListsAndErrorsOfTheService)
{
    EXPECT_EQ(TQuillaneAPI::GetVersions().at(0), "8.9.1");
    EXPECT_EQ(Halix::JsonStr(TQuillaneAPI::GetItems(), "data.1001.name"), "Boots of Speed");

    FService.Server().Server().Get("/api/missing",
                                   [](const httplib::Request&, httplib::Response& Res) { Res.status = 404; });
    FService.Server().Server().Get("/api/fails",
                                   [](const httplib::Request&, httplib::Response& Res) { Res.status = 503; });
    // A 404 gives an empty result and writes no exception line to the log.
    EXPECT_TRUE(TQuillaneAPI::QueryService("/api/missing").empty());
    EXPECT_EQ(LogText().find("exception"), std::string::npos) << "a 404 is not logged";
    // A 503 also gives an empty result, but is logged with its status and the response's status
    // line.
    EXPECT_TRUE(TQuillaneAPI::QueryService("/api/fails").empty());
    EXPECT_NE(LogText().find("Unknown replay API HTTP exception (HTTP 503): HTTP/1.1 503"), std::string::npos)
        << LogText();
    EXPECT_NE(LogText().find("ms (503):  /api/fails"), std::string::npos);

    // Port 1 on the loopback address refuses the connection, so the network error path runs and
    // the list is empty.
    Qorva::SetDeploymentValue(Qorva::DeploymentKey::MakerServiceURL, "http://127.0.0.1:1");
    EXPECT_TRUE(TQuillaneAPI::GetVersions().empty());
    EXPECT_NE(LogText().find("General replay API exception (network): "), std::string::npos) << LogText();
}

TEST_F(QuillaneAPITest, CreateSendsTheMetadataAndTheScreenshot)
{
    // "&", "=", "%" and spaces must be form-encoded to come back intact.
    const std::string Metadata = R"({"gameId":4001,"title":"A & B = 100%"})";
    std::string Error;
    ASSERT_TRUE(TQuillaneAPI::CreateSharedReplay(Metadata, "iVBORw0KGgo+/=", &Error)) << Error;
    // With an empty screenshot the form has no screenshot field, only "data".
    ASSERT_TRUE(TQuillaneAPI::CreateSharedReplay(Metadata, "", &Error)) << Error;
    const auto Requests = FService.Server().Requests();
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_EQ(Requests[0].Path, "/api/create");
    EXPECT_EQ(Requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // The form as the service's own parser reads it.
    httplib::Params WithShot, WithoutShot;
    // Parsed with httplib's own form parser, so the check does not depend on how the client chose
    // to encode the form.
    httplib::detail::parse_query_text(Requests[0].Body, WithShot);
    httplib::detail::parse_query_text(Requests[1].Body, WithoutShot);
    ASSERT_EQ(WithShot.size(), 2u);
    EXPECT_EQ(WithShot.find("data")->second, Metadata);
    EXPECT_EQ(WithShot.find("screenshot")->second, "iVBORw0KGgo+/=");
    ASSERT_EQ(WithoutShot.size(), 1u);
    EXPECT_EQ(WithoutShot.find("data")->second, Metadata);

    // With an empty service URL the call fails and gives this message in Error.
    Qorva::SetDeploymentValue(Qorva::DeploymentKey::MakerServiceURL, "");
    EXPECT_FALSE(TQuillaneAPI::CreateSharedReplay(Metadata, "", &Error));
    EXPECT_EQ(Error, "MakerServiceURL is not configured");
}

TEST(ReplayBucketTest, MadeFromTheDeploymentSettingsOnceAllAreSet)
{
    Qorva::ClearDeploymentSettings();
    using namespace Qorva::DeploymentKey;
    Qorva::SetDeploymentValue(S3Endpoint, "http://127.0.0.1:9");
    Qorva::SetDeploymentValue(S3AccessKeyId, "AKIAEXAMPLEEXAMPLE12");
    Qorva::SetDeploymentValue(S3BucketName, "replays-bucket");
    // Endpoint, key id and bucket name are set but the secret key is not, so no bucket is made.
    EXPECT_EQ(Qorva::ReplayBucket(), nullptr); // the secret is missing
    Qorva::SetDeploymentValue(S3SecretKey, "0123456789012345678901234567890123456789");
    const auto Bucket = Qorva::ReplayBucket();
    ASSERT_NE(Bucket, nullptr);
    EXPECT_EQ(Bucket->BucketName(), "replays-bucket");
    EXPECT_EQ(Bucket->Endpoint(), "http://127.0.0.1:9");
    // A second call returns the same object.
    EXPECT_EQ(Qorva::ReplayBucket(), Bucket);
    // This test has no fixture, so it clears the settings itself.
    Qorva::ClearDeploymentSettings();
}
