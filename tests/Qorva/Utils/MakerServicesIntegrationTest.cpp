// The maker's network helpers against a stand-in of the maker's web service on 127.0.0.1.
#include "Halix/Classes/LogFile.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/MakerServices.h"
#include "TestSupport.h"
#include "fakes/FakeHttpServer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <regex>

namespace {

using Qorva::DeploymentKey::CounterGameId;
using Qorva::DeploymentKey::CounterMonthlyId;
using Qorva::DeploymentKey::CounterURL;
using Qorva::DeploymentKey::MakerServiceURL;
using Qorva::DeploymentKey::PasteServiceURL;
using Qorva::DeploymentKey::PasteStreamsId;
using Qorva::DeploymentKey::SupportEmail;

// Deployment settings are cleared before and after each test, so a test sets only the addresses it
// needs. A log file in a temporary folder serves as the program log so messages can be checked.
class MakerServicesTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Qorva::ClearDeploymentSettings();
        Halix::SetProgramLog(&FLog);
    }
    void TearDown() override
    {
        Halix::SetProgramLog(nullptr);
        Qorva::ClearDeploymentSettings();
    }
    // Keeps only each log line's message by dropping everything up to and including the ":   "
    // separator.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> Result;
        for (const auto& Line : FLog.Lines())
            Result.push_back(Line.substr(Line.find(":   ") + 4));
        return Result;
    }
    // Declared before FLog, whose initializer builds the log folder from this path.
    TestSupport::TTempDir FDir;
    Halix::TLogFile FLog{FDir.Path().string() + "/", "Test"};
    // Local HTTP server that records every request; routes must be added before Start.
    Fakes::TFakeHttpServer FServer;
};

TEST_F(MakerServicesTest, RemoteConfigFallsBackToTheMirrorAndLogsWhenBothFail)
{
    // Every paste-service path answers 404, forcing each lookup to fall back to the mirror.
    FServer.Get("/raw/.*", [](const Fakes::TRecordedRequest&, httplib::Response& Res) { Res.status = 404; });
    FServer.Get("/assets/scripts/config_mirror/streams.txt",
                [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
                    Res.set_content("streamer list", "text/plain");
                });
    FServer.Get("/assets/scripts/config_mirror/badges.txt",
                [](const Fakes::TRecordedRequest&, httplib::Response& Res) { Res.status = 500; });
    FServer.Start();
    // The paste id is appended to this address, so streams id abc123 is requested as /raw/abc123.
    Qorva::SetDeploymentValue(PasteServiceURL, FServer.Url("/raw/"));
    Qorva::SetDeploymentValue(PasteStreamsId, "abc123");
    Qorva::SetDeploymentValue(Qorva::DeploymentKey::PasteBadgesId, "def456");
    Qorva::SetDeploymentValue(MakerServiceURL, FServer.BaseUrl() + "/");

    // The paste service fails and the mirror answers, so exactly two requests are made, paste
    // first.
    EXPECT_EQ(Qorva::TRemoteConfig::GetStreams(), "streamer list");
    const auto Requests = FServer.Requests();
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_EQ(Requests[0].Path, "/raw/abc123");
    EXPECT_EQ(Requests[1].Path, "/assets/scripts/config_mirror/streams.txt");

    // For badges both sources fail, 404 from the paste service and 500 from the mirror. The result
    // is empty, and one message names the file with both status lines.
    EXPECT_EQ(Qorva::TRemoteConfig::GetBadges(), "");
    EXPECT_EQ(Messages().back(), "Failed retrieving remote config file (badges.txt, HTTP/1.1 404 Not Found   "
                                 "HTTP/1.1 500 Internal Server Error)");
}

TEST_F(MakerServicesTest, AnOversizedRemoteFileIsRefused)
{
    FServer.Get("/assets/scripts/config_mirror/status.txt",
                [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
                    // 4 << 20 is 4194304, so this body is one byte over the limit named in the
                    // message.
                    Res.set_content(std::string((4 << 20) + 1, '{'), "text/plain");
                });
    FServer.Start();
    // The base address is given without a trailing slash here, and the status file is still
    // fetched.
    Qorva::SetDeploymentValue(MakerServiceURL, FServer.BaseUrl());
    EXPECT_EQ(Qorva::TRemoteConfig::GetStatus(), "");
    EXPECT_NE(Messages().back().find("status.txt is larger than 4194304 bytes"), std::string::npos)
        << Messages().back();
}

TEST_F(MakerServicesTest, UnconfiguredAddressesDoNothing)
{
    FServer.Start();
    // With no addresses configured, each call returns an empty or false result without sending any
    // request.
    EXPECT_EQ(Qorva::TRemoteConfig::GetStatus(), "");
    EXPECT_FALSE(Qorva::SendFiles("Bug", {}));
    EXPECT_FALSE(Qorva::CountVisit(2, 0));
    // The counter is called twice, but its not-configured message is logged only once.
    EXPECT_FALSE(Qorva::CountVisit(2, 0));
    EXPECT_TRUE(FServer.Requests().empty());
    const auto Lines = Messages();
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "Visitor counter: not configured (CounterURL is empty)"),
              1);
}

TEST_F(MakerServicesTest, SendMailPostsTheFieldsInOrderWithMissingFilesKeepingTheirNumber)
{
    FServer.Post("/assets/scripts/mail.php", [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.set_content("ok", "text/plain");
    });
    FServer.Start();
    Qorva::SetDeploymentValue(MakerServiceURL, FServer.BaseUrl());
    Qorva::SetDeploymentValue(SupportEmail, "support@example.org");
    TestSupport::WriteAll(FDir / "log.txt", "log contents");
    TestSupport::WriteAll(FDir / "settings.ini", "[General]\r\n");

    // missing.txt does not exist, so it has no part, while settings.ini still gets index 2, giving
    // file0 and file2.
    ASSERT_TRUE(Qorva::SendMail(
        "me@example.org", "Bug", "Crash – ünïcode", "Line 1\nLine 2",
        {(FDir / "log.txt").string(), (FDir / "missing.txt").string(), (FDir / "settings.ini").string()}));
    const auto R = FServer.Requests().at(0);
    // The query carries the version string shown.
    EXPECT_EQ(R.Query, "v=5.9.0.0");
    EXPECT_EQ(R.Header("User-Agent"), std::string("Quillane2 via IdHTTP/") + Qorva::ProgramVersion +
                                          " (contact: support@example.org)");
    EXPECT_EQ(R.Header("Accept-Encoding"), "deflate, gzip");

    std::smatch Boundary;
    const std::string ContentType = R.Header("Content-Type");
    ASSERT_TRUE(std::regex_search(ContentType, Boundary, std::regex("multipart/form-data; boundary=(.+)")));
    // Parts are separated by "--" plus the boundary taken from Content-Type, and the body ends
    // with the boundary followed by "--".
    const std::string B = "--" + Boundary[1].str();
    // Subject and message are marked utf-8 with 8bit transfer, MailFrom and Category have no type,
    // and files are octet-stream under their bare file name; settings.ini's own CRLF is followed
    // by the part's CRLF.
    const std::string Expected =
        B + "\r\nContent-Disposition: form-data; name=\"MailFrom\"\r\n\r\nme@example.org\r\n" + B +
        "\r\nContent-Disposition: form-data; name=\"Category\"\r\n\r\nBug\r\n" + B +
        "\r\nContent-Disposition: form-data; name=\"MailSubject\"\r\nContent-Type: text/plain; "
        "charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\nCrash – ünïcode\r\n" +
        B +
        "\r\nContent-Disposition: form-data; name=\"MailMessage\"\r\nContent-Type: text/plain; "
        "charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\nLine 1\nLine 2\r\n" +
        B +
        "\r\nContent-Disposition: form-data; name=\"file0\"; filename=\"log.txt\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nlog contents\r\n" +
        B +
        "\r\nContent-Disposition: form-data; name=\"file2\"; filename=\"settings.ini\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n[General]\r\n\r\n" +
        B + "--\r\n";
    EXPECT_EQ(R.Body, Expected);
}

TEST_F(MakerServicesTest, SendFilesFailureIsLogged)
{
    FServer.Post("/assets/scripts/mail.php",
                 [](const Fakes::TRecordedRequest&, httplib::Response& Res) { Res.status = 403; });
    FServer.Start();
    Qorva::SetDeploymentValue(MakerServiceURL, FServer.BaseUrl());
    // With no files only the category is posted and there is no MailFrom; a 403 makes the call
    // return false and logs the status line.
    EXPECT_FALSE(Qorva::SendFiles("Replay", {}));
    const auto R = FServer.Requests().at(0);
    EXPECT_NE(R.Body.find("name=\"Category\"\r\n\r\nReplay\r\n"), std::string::npos);
    EXPECT_EQ(R.Body.find("MailFrom"), std::string::npos);
    EXPECT_EQ(Messages().back(), "Failed to upload files (HTTP/1.1 403 Forbidden)");
}

TEST_F(MakerServicesTest, CountVisitSendsTheQueryAndTriesThreeTimes)
{
    // Atomic because the handler may run on a server thread rather than the test's thread.
    std::atomic<int> Calls{0};
    FServer.Get("/fc.php", [&](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        if (++Calls == 1)
            Res.status = 502;
        else
            Res.set_content("counted", "text/plain");
    });
    FServer.Start();
    Qorva::SetDeploymentValue(CounterURL, FServer.BaseUrl());
    Qorva::SetDeploymentValue(CounterGameId, "111");
    Qorva::SetDeploymentValue(CounterMonthlyId, "222");

    // The first answer is 502 and the second succeeds, so the call succeeds after two requests;
    // kind 1 sends the CounterGameId value 111.
    EXPECT_TRUE(Qorva::CountVisit(1, 3));
    auto Requests = FServer.Requests();
    ASSERT_EQ(Requests.size(), 2u); // failed once, then answered
    // The pattern pins a 12-letter ua and rand=42; kind 1 reports sw and sh as 1003, while kind 2
    // below reports 0.
    EXPECT_TRUE(std::regex_match(Requests[1].Query,
                                 std::regex("id=111&v=1&w=0&ua=[a-zA-Z]{12}&sw=1003&sh=1003&rand=42")))
        << Requests[1].Query;

    // Kind 2 sends the CounterMonthlyId value 222.
    EXPECT_TRUE(Qorva::CountVisit(2, 3));
    EXPECT_TRUE(std::regex_match(FServer.Requests().back().Query,
                                 std::regex("id=222&v=1&w=0&ua=[a-zA-Z]{12}&sw=0&sh=0&rand=42")));

    // A second server that always fails shows the limit: three requests, then false.
    Fakes::TFakeHttpServer Down;
    Down.Get("/fc.php", [](const Fakes::TRecordedRequest&, httplib::Response& Res) { Res.status = 500; });
    Down.Start();
    Qorva::SetDeploymentValue(CounterURL, Down.BaseUrl());
    EXPECT_FALSE(Qorva::CountVisit(2, 0));
    EXPECT_EQ(Down.RequestCount("/fc.php"), 3u);
}

} // namespace
