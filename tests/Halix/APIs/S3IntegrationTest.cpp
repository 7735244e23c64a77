// The bucket client against the real S3-compatible server s3rver (signatures checked) and a
// loopback stand-in for the answers s3rver does not give on demand.
#include "Halix/APIs/S3.h"
#include "Halix/Utils/Base64.h"
#include "TestSupport.h"
#include "fakes/FakeHttpServer.h"
#include "fakes/S3Server.h"

#include <fstream>
#include <gtest/gtest.h>
#include <locale>
#include <mutex>
#include <sstream>

using Halix::ES3Error;
using Halix::TS3Bucket;

namespace {

class TRecordingBar final : public Halix::IProgressBar {
  public:
    void SetRange(int64_t Maximum) override
    {
        std::lock_guard Lock(FLock);
        Calls.push_back("range " + std::to_string(Maximum));
    }
    void SetPosition(int64_t Position) override
    {
        std::lock_guard Lock(FLock);
        Positions.push_back(Position);
        if (Calls.empty() || Calls.back().rfind("position", 0) != 0)
            Calls.push_back("position");
    }
    std::vector<std::string> Calls;
    std::vector<int64_t> Positions;

  private:
    std::mutex FLock;
};

std::string Pattern(size_t Size)
{
    std::string S(Size, '\0');
    for (size_t I = 0; I < Size; ++I)
        S[I] = static_cast<char>((I * 131 + I / 977) & 0xFF);
    return S;
}

class S3BucketTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(Server.Endpoint().empty()) << Server.Problem(); }

    Fakes::TS3Server Server;
    TestSupport::TTempDir Dir;
    TS3Bucket Bucket{Server.Endpoint(), Fakes::TS3Server::AccessKey, Fakes::TS3Server::SecretKey,
                     Server.Bucket()};
};

// The peak resident size of this process since the last reset, in bytes.
int64_t PeakRss()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::stoll(Line.substr(6)) * 1024;
    return -1;
}

void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

TEST(S3SigningTest, SignsVerbDateAndResourceWithTheSecret)
{
    // The published example of the REST authentication.
    const TS3Bucket Example("http://unused", "AKIAIOSFODNN7EXAMPLE",
                            "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "johnsmith");
    const std::string ToSign = TS3Bucket::StringToSign("GET", "Tue, 27 Mar 2007 19:36:42 +0000",
                                                       Example.Resource("photos/puppy.jpg"));
    EXPECT_EQ(ToSign, "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n/johnsmith/photos/puppy.jpg");
    EXPECT_EQ(Example.Authorization(ToSign), "AWS AKIAIOSFODNN7EXAMPLE:bWq2s1WEIj+Ydj0vQ697zp+IXMU=");
    // What goes on the request line is what is signed.
    EXPECT_EQ(Example.Resource("replays/a b+\xC3\xA9.lrf"), "/johnsmith/replays/a%20b%2B%C3%A9.lrf");
}

TEST(S3SigningTest, DateIsEnglishWhateverTheLocale)
{
    struct TGermanNames : std::time_put<char> {};
    const std::locale Saved = std::locale::global(std::locale(std::locale::classic(), new TGermanNames));
    const std::string Date = TS3Bucket::HttpDate(Halix::EncodeDateTime({2026, 12, 15, 7, 25, 15, 999}));
    std::locale::global(Saved);
    EXPECT_EQ(Date, "Tue, 15 Dec 2026 07:25:15 GMT");
    EXPECT_EQ(TS3Bucket::HttpDate(Halix::EncodeDateTime({2000, 2, 29, 23, 5, 9, 0})),
              "Tue, 29 Feb 2000 23:05:09 GMT");
    EXPECT_EQ(TS3Bucket::HttpDate(Halix::EncodeDateTime({1969, 12, 31, 0, 0, 0, 0})),
              "Wed, 31 Dec 1969 00:00:00 GMT");
}

TEST_F(S3BucketTest, UploadSizeAndDownloadRoundTrip)
{
    const std::string Data = Pattern(3 * 1024 * 1024 + 17);
    const std::string Key = "replays/replay_4000000001_euw with space.lrf";
    auto UpBar = std::make_shared<TRecordingBar>();
    std::istringstream In(Data);
    In.seekg(12345); // uploads always start at the beginning
    Bucket.PutObject(In, Key, UpBar);
    EXPECT_EQ(Bucket.ObjectSize(Key), static_cast<int64_t>(Data.size()));
    ASSERT_FALSE(UpBar->Calls.empty());
    EXPECT_EQ(UpBar->Calls.front(), "range " + std::to_string(Data.size()));
    EXPECT_EQ(UpBar->Positions.back(), static_cast<int64_t>(Data.size()));

    // Into a file, with the range set by the caller: positions continue from the initial value.
    auto DownBar = std::make_shared<TRecordingBar>();
    const auto File = Dir / "down.lrf";
    TestSupport::WriteAll(File, "old content");
    Bucket.DownloadToFile(Key, File, DownBar, 1000);
    EXPECT_TRUE(TestSupport::ReadAll(File) == Data);
    EXPECT_FALSE(std::filesystem::exists(File.string() + ".part"));
    ASSERT_FALSE(DownBar->Positions.empty());
    EXPECT_EQ(DownBar->Calls.front(), "position");
    EXPECT_GE(DownBar->Positions.front(), 1000);
    EXPECT_EQ(DownBar->Positions.back(), 1000 + static_cast<int64_t>(Data.size()));
    EXPECT_TRUE(std::is_sorted(DownBar->Positions.begin(), DownBar->Positions.end()));

    std::ostringstream Out;
    EXPECT_EQ(Bucket.GetObject(Key, Out), static_cast<int64_t>(Data.size()));
    EXPECT_TRUE(Out.str() == Data);
}

TEST_F(S3BucketTest, MissingObjectFailsWithoutTouchingTheLocalFile)
{
    EXPECT_EQ(Bucket.ObjectSize("replays/none.lrf"), -1);
    const auto File = Dir / "keep.lrf";
    TestSupport::WriteAll(File, "mine");
    try {
        Bucket.DownloadToFile("replays/none.lrf", File);
        ADD_FAILURE() << "no error";
    } catch (const ES3Error& E) {
        EXPECT_EQ(E.Status, 404) << Bucket.ErrorDetails();
    }
    EXPECT_EQ(TestSupport::ReadAll(File), "mine");
    EXPECT_FALSE(std::filesystem::exists(File.string() + ".part"));
    EXPECT_TRUE(Bucket.ErrorDetails().empty()); // only refusals are explained
}

TEST_F(S3BucketTest, RefusedSignatureIsExplainedWithoutTheSecrets)
{
    const std::string Secret = "WrongSecretKey0123456789abcdefghijklmnop";
    TS3Bucket Wrong(Server.Endpoint(), Fakes::TS3Server::AccessKey, Secret, Server.Bucket());
    std::istringstream In("data");
    try {
        Wrong.PutObject(In, "replays/x.lrf");
        ADD_FAILURE() << "no error";
    } catch (const ES3Error& E) {
        EXPECT_EQ(E.Status, 403);
        EXPECT_EQ(std::string(E.what()).find(Secret), std::string::npos);
    }
    const std::string Details = Wrong.ErrorDetails();
    EXPECT_NE(Details.find("SignatureDoesNotMatch"), std::string::npos) << Details;
    EXPECT_NE(Details.find("/" + Server.Bucket() + "/replays/x.lrf"), std::string::npos) << Details;
    EXPECT_NE(Details.find(" GMT\r\n"), std::string::npos) << Details;
    EXPECT_EQ(Details.find(Secret), std::string::npos);
    EXPECT_EQ(Details.find("AWS S3RVER:"), std::string::npos);
    EXPECT_EQ(Wrong.ObjectSize("replays/x.lrf"), -1);
}

TEST_F(S3BucketTest, KeysThatLeaveTheBucketAreRefusedBeforeAnyRequest)
{
    for (const std::string Key : {"", "/etc/passwd", "../other/x", "replays/../../x", "replays/./x"}) {
        std::istringstream In("x");
        EXPECT_THROW(Bucket.PutObject(In, Key), ES3Error) << Key;
        EXPECT_EQ(Bucket.ObjectSize(Key), -1) << Key;
    }
}

TEST_F(S3BucketTest, HundredMegabytesStreamWithoutHoldingTheFile)
{
    const auto Source = Dir / "big.lrf";
    {
        std::ofstream Out(Source, std::ios::binary);
        const std::string Block = Pattern(1 << 20);
        for (int I = 0; I < 100; ++I)
            Out << Block;
    }
    const int64_t Size = 100 << 20;
    ResetPeakRss();
    const int64_t Before = PeakRss();
    {
        std::ifstream In(Source, std::ios::binary);
        Bucket.PutObject(In, "replays/big.lrf");
    }
    Bucket.DownloadToFile("replays/big.lrf", Dir / "back.lrf");
    const int64_t Growth = PeakRss() - Before;
    EXPECT_EQ(std::filesystem::file_size(Dir / "back.lrf"), static_cast<uintmax_t>(Size));
    // A few buffers, not the file: far below its 100 MB.
    EXPECT_LT(Growth, 20 << 20) << "peak RSS grew by " << Growth;
    RecordProperty("PeakRssGrowthBytes", std::to_string(Growth));
    std::cout << "100 MB up and down: peak RSS grew by " << Growth / 1024 << " KiB\n";
}

TEST(S3StandInTest, SignedHeadersAndErrorAnswers)
{
    Fakes::TFakeHttpServer Server;
    Server.Get("/bucket/replays/(.*)", [](const Fakes::TRecordedRequest& R, httplib::Response& Res) {
        if (R.Path.ends_with("/broken.lrf")) {
            Res.status = 500;
            Res.set_content("<Error><Code>InternalError</Code></Error>", "application/xml");
        } else {
            // A server that echoes what it got, as error answers may.
            Res.status = 403;
            Res.set_content("<Error><Code>AccessDenied</Code><Got>" + R.Header("Authorization") +
                                "</Got></Error>",
                            "application/xml");
        }
    });
    Server.Start();
    const std::string Secret = "SecretKeyThatMustNotLeak0123456789ABCDEF";
    TS3Bucket Bucket(Server.BaseUrl() + "/", "AKIDEXAMPLE", Secret, "bucket");
    std::ostringstream Out;
    try {
        Bucket.GetObject("replays/broken.lrf", Out);
        ADD_FAILURE() << "no error";
    } catch (const ES3Error& E) {
        EXPECT_EQ(E.Status, 500);
    }
    EXPECT_TRUE(Bucket.ErrorDetails().empty());
    EXPECT_THROW(Bucket.GetObject("replays/secret.lrf", Out), ES3Error);
    EXPECT_TRUE(Out.str().empty()); // error pages are never written as the object

    const auto Requests = Server.Requests();
    ASSERT_EQ(Requests.size(), 2u);
    const auto& R = Requests[1];
    EXPECT_EQ(R.Path, "/bucket/replays/secret.lrf");
    const std::string Date = R.Header("Date");
    EXPECT_TRUE(Date.ends_with(" GMT")) << Date;
    // The resource signed is "/" + bucket + "/" + key.
    EXPECT_EQ(R.Header("Authorization"),
              Bucket.Authorization("GET\n\n\n" + Date + "\n/bucket/replays/secret.lrf"));

    const std::string Details = Bucket.ErrorDetails();
    EXPECT_NE(Details.find("AccessDenied"), std::string::npos) << Details;
    EXPECT_EQ(Details.find(R.Header("Authorization")), std::string::npos) << Details;
    const std::string Signature = R.Header("Authorization").substr(R.Header("Authorization").find(':') + 1);
    EXPECT_EQ(Details.find(Signature), std::string::npos) << Details;
    EXPECT_EQ(Details.find(Secret), std::string::npos);
    EXPECT_EQ(Bucket.ObjectSize("replays/broken.lrf"), -1);
}
