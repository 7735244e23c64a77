// The HTTP client, GetText and the file download against real servers on 127.0.0.1.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Download.h"
#include "Halix/Utils/HeadlessMainLoop.h"
#include "Halix/Utils/Http.h"
#include "TestSupport.h"
#include "fakes/FakeHttpServer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <zip.h>
#include <zlib.h>

using namespace std::chrono_literals;

namespace {

// Makes the body a server would send under Content-Encoding gzip or deflate. 31 is 15 plus 16,
// which makes zlib write a gzip wrapper, and 15 gives a zlib wrapper. The 32 spare bytes leave
// room for the gzip header, which compressBound does not count.
std::string Compress(const std::string& Text, bool Gzip)
{
    z_stream S{};
    deflateInit2(&S, Z_BEST_COMPRESSION, Z_DEFLATED, Gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    std::string Out(compressBound(static_cast<uLong>(Text.size())) + 32, '\0');
    S.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
    S.avail_in = static_cast<uInt>(Text.size());
    S.next_out = reinterpret_cast<Bytef*>(Out.data());
    S.avail_out = static_cast<uInt>(Out.size());
    deflate(&S, Z_FINISH);
    Out.resize(S.total_out);
    deflateEnd(&S);
    return Out;
}

// A zip archive in memory from name -> content.
std::string MakeZip(const TestSupport::TTempDir& Dir, const std::map<std::string, std::string>& Entries)
{
    // libzip writes to a file, so the archive is built on disk, read back and then removed.
    // zip_source_buffer gets freefn 0, so it borrows each Content, and Entries must stay alive
    // until zip_close writes the archive.
    const auto Path = Dir / "made.zip";
    int Error = 0;
    zip_t* Zip = zip_open(Path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
    for (const auto& [Name, Content] : Entries) {
        zip_source_t* Source = zip_source_buffer(Zip, Content.data(), Content.size(), 0);
        zip_file_add(Zip, Name.c_str(), Source, ZIP_FL_OVERWRITE);
    }
    zip_close(Zip);
    auto Bytes = TestSupport::ReadAll(Path);
    std::filesystem::remove(Path);
    return Bytes;
}

TEST(HttpClientTest, DecodesGzipAndDeflateAndSendsTheAcceptEncoding)
{
    // 5000 equal bytes compress to a small fraction of their size, so a client that skipped
    // decoding would return a body that does not match.
    const std::string Text(5000, 'q');
    Fakes::TFakeHttpServer Server;
    // One route per encoding. Gzip is captured by value because the handlers run after this loop
    // is over.
    for (const bool Gzip : {true, false})
        Server.Get(Gzip ? "/gzip" : "/deflate",
                   [&, Gzip](const Fakes::TRecordedRequest&, httplib::Response& Res) {
                       Res.set_header("Content-Encoding", Gzip ? "gzip" : "deflate");
                       Res.set_content(Compress(Text, Gzip), "text/plain");
                   });
    Server.Start();
    for (const char* Path : {"/gzip", "/deflate"}) {
        auto Response = Halix::NewHttpClient().Get(Server.Url(Path));
        EXPECT_TRUE(Response.Ok()) << Path << ": " << Response.Error;
        EXPECT_EQ(Response.Body, Text) << Path;
    }
    const auto Requests = Server.Requests();
    ASSERT_EQ(Requests.size(), 2u);
    // The client must announce both encodings it can decode. Only the first request is checked,
    // since both carry the same client settings.
    EXPECT_EQ(Requests[0].Header("Accept-Encoding"), "deflate, gzip");
}

TEST(HttpClientTest, ErrorStatusIsAFailureWithoutBody)
{
    Fakes::TFakeHttpServer Server;
    Server.Get("/missing", [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.status = 404;
        Res.set_content("<html>not here</html>", "text/html");
    });
    Server.Start();
    std::string Sunk;
    // A sink is passed so the test can see that no byte of the error page reaches the caller's
    // data path.
    auto Response = Halix::NewHttpClient().Get(Server.Url("/missing"), [&](std::string_view Data) {
        Sunk.append(Data);
        return true;
    });
    EXPECT_FALSE(Response.Ok());
    EXPECT_EQ(Response.Status, 404);
    // Error holds the status line, while the page itself is kept apart in ErrorBody.
    EXPECT_EQ(Response.Error, "HTTP/1.1 404 Not Found");
    EXPECT_TRUE(Response.Body.empty());
    EXPECT_TRUE(Sunk.empty());
    // The explanation stays available for messages, bounded.
    EXPECT_EQ(Response.ErrorBody, "<html>not here</html>");
}

TEST(HttpClientTest, StreamedPutSendsTheSourceAndReportsBytesSent)
{
    Fakes::TFakeHttpServer Server;
    Server.Put("/object", [](const Fakes::TRecordedRequest&, httplib::Response& Res) { Res.status = 200; });
    Server.Start();
    // The bytes follow I * 7 mod 251, so a piece that is dropped, repeated or out of order would
    // break the equality below.
    std::string Data(300000, '\0');
    for (size_t I = 0; I < Data.size(); ++I)
        Data[I] = static_cast<char>(I * 7 % 251);
    size_t Offset = 0;
    size_t LargestChunk = 0;
    // The source copies at most Size bytes from Offset on and returns how many it copied. That is
    // 0 once everything is sent, and -1 means failure, as the Broken source below shows.
    const Halix::THttpClient::TSource Source = [&](char* Buffer, size_t Size) -> int64_t {
        const size_t N = std::min(Size, Data.size() - Offset);
        std::memcpy(Buffer, Data.data() + Offset, N);
        Offset += N;
        LargestChunk = std::max(LargestChunk, N);
        return static_cast<int64_t>(N);
    };
    auto Client = Halix::NewHttpClient();
    int64_t LastSent = 0;
    int64_t LastTotal = 0;
    // Progress must never go backwards. The final call must report every byte sent out of the full
    // total.
    Client.SetProgress([&](int64_t Sent, int64_t Total) {
        EXPECT_GE(Sent, LastSent);
        LastSent = Sent;
        LastTotal = Total;
    });
    // The length is given up front, so the request carries a Content-Length, which is checked
    // below. The last argument is an empty content type.
    const auto Response = Client.Put(Server.Url("/object"), Source, static_cast<int64_t>(Data.size()), "");
    ASSERT_TRUE(Response.Ok()) << Response.Error;
    const auto R = Server.Requests().at(0);
    EXPECT_EQ(R.Method, "PUT");
    EXPECT_EQ(R.Body, Data);
    EXPECT_EQ(R.Header("Content-Length"), std::to_string(Data.size()));
    EXPECT_LT(LargestChunk, Data.size()); // taken piece by piece, not in one go
    EXPECT_EQ(LastSent, static_cast<int64_t>(Data.size()));
    EXPECT_EQ(LastTotal, static_cast<int64_t>(Data.size()));

    // A source that fails fails the request.
    const Halix::THttpClient::TSource Broken = [](char*, size_t) -> int64_t { return -1; };
    // A source that returns -1 ends the upload with this fixed error text.
    const auto Failed = Halix::NewHttpClient().Put(Server.Url("/object"), Broken, 10, "");
    EXPECT_FALSE(Failed.Ok());
    EXPECT_EQ(Failed.Error, "Reading the request body failed");
}

TEST(HttpClientTest, HeadGivesStatusAndHeadersOnly)
{
    Fakes::TFakeHttpServer Server;
    // The server answers HEAD with the headers of its GET answer.
    Server.Get("/object", [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.set_header("ETag", "\"abc\"");
        Res.set_content(std::string(123456, 'x'), "application/octet-stream");
    });
    Server.Start();
    const auto Found = Halix::NewHttpClient().Head(Server.Url("/object"));
    ASSERT_TRUE(Found.Ok()) << Found.Error;
    // Header lookup ignores case, so content-length finds the Content-Length the server sent,
    // 123456, even though no body came.
    EXPECT_EQ(Found.Header("content-length"), "123456");
    EXPECT_EQ(Found.Header("ETag"), "\"abc\"");
    EXPECT_TRUE(Found.Body.empty());
    // No route exists for /none, so the server answers 404 and the call counts as a failure.
    const auto Missing = Halix::NewHttpClient().Head(Server.Url("/none"));
    EXPECT_FALSE(Missing.Ok());
    EXPECT_EQ(Missing.Status, 404);
}

TEST(HttpClientTest, RedirectsOnlyWhenAsked)
{
    Fakes::TFakeHttpServer Server;
    Server.Get("/old",
               [](const Fakes::TRecordedRequest&, httplib::Response& Res) { Res.set_redirect("/new"); });
    Server.Get("/new", [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.set_content("moved here", "text/plain");
    });
    Server.Start();
    auto Client = Halix::NewHttpClient();
    // By default a 302 comes back as it is, without following Location.
    auto NotFollowed = Client.Get(Server.Url("/old"));
    EXPECT_EQ(NotFollowed.Status, 302);
    // Once HandleRedirects is set, the client follows Location to /new and reports that answer's
    // body and status.
    Client.HandleRedirects = true;
    auto Followed = Client.Get(Server.Url("/old"));
    EXPECT_TRUE(Followed.Ok());
    EXPECT_EQ(Followed.Body, "moved here");
    EXPECT_EQ(Followed.Status, 200);
}

TEST(HttpClientTest, ReadTimeoutIsAStallTimeoutNotATransferLimit)
{
    Fakes::TFakeHttpServer Server;
    // Silent for longer than the read time-out.
    Server.Get("/silent", [&](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Server.Sleep(2s);
        Res.set_content("late", "text/plain");
    });
    // Slow but steady: 20 pieces 40 ms apart, 800 ms in all, far beyond the read time-out.
    Server.Get("/trickle", [&](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t Offset, httplib::DataSink& Sink) {
                                             // Each call writes one byte, so Offset reaches 20
                                             // after twenty calls, and the stream ends there.
                                             if (Offset >= 20) {
                                                 Sink.done();
                                                 return true;
                                             }
                                             Server.Sleep(40ms);
                                             Sink.write("x", 1);
                                             return true;
                                         });
    });
    Server.Start();
    auto Client = Halix::NewHttpClient();
    // The 300 ms bounds each wait for data, not the whole transfer.
    Client.ReadTimeout = 300;
    const auto Start = std::chrono::steady_clock::now();
    auto Silent = Client.Get(Server.Url("/silent"));
    EXPECT_FALSE(Silent.Ok());
    EXPECT_EQ(Silent.Error, "Read timed out");
    // The failure must come near the 300 ms mark, long before the handler's 2 s sleep is over.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 1s);

    // Each gap is 40 ms, well under 300 ms, so this 800 ms transfer must succeed.
    auto Trickle = Client.Get(Server.Url("/trickle"));
    EXPECT_TRUE(Trickle.Ok()) << Trickle.Error;
    EXPECT_EQ(Trickle.Body, std::string(20, 'x'));
}

TEST(HttpClientTest, PutBasicAuthHeadersAndUserAgent)
{
    Fakes::TFakeHttpServer Server;
    Server.Put("/thing", [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.set_content("ok", "text/plain");
    });
    Server.Start();
    auto Client = Halix::NewHttpClient();
    Client.UserAgent = "Tester/1.0";
    // The Authorization value checked below is the Basic scheme's base64 of the user and password
    // joined by a colon.
    Client.SetBasicAuthentication("riot", "secret");
    Client.SetHeader("X-Test", "1");
    // This Put overload takes the body as text together with its content type.
    auto Response = Client.Put(Server.Url("/thing"), "{\"a\":1}", "application/json");
    EXPECT_TRUE(Response.Ok()) << Response.Error;
    const auto R = Server.Requests().at(0);
    EXPECT_EQ(R.Method, "PUT");
    EXPECT_EQ(R.Body, "{\"a\":1}");
    EXPECT_EQ(R.Header("Content-Type"), "application/json");
    EXPECT_EQ(R.Header("Authorization"), "Basic cmlvdDpzZWNyZXQ=");
    EXPECT_EQ(R.Header("X-Test"), "1");
    EXPECT_EQ(R.Header("User-Agent"), "Tester/1.0");
}

TEST(HttpClientTest, ConnectionRefusedIsAFailure)
{
    // The server is started and destroyed inside the block, so its port is known but nothing
    // listens on it any more.
    int Port = 0;
    {
        Fakes::TFakeHttpServer Server;
        Server.Start();
        Port = Server.Port();
    }
    auto Response = Halix::NewHttpClient().Get("http://127.0.0.1:" + std::to_string(Port) + "/");
    EXPECT_FALSE(Response.Ok());
    // Status 0 marks a failure before any HTTP answer came, and the error text must still say
    // something.
    EXPECT_EQ(Response.Status, 0);
    EXPECT_FALSE(Response.Error.empty());
}

TEST(GetTextTest, RetriesUntilAnAnswerAndFallsBackToTheDefault)
{
    Fakes::TFakeHttpServer Server;
    // The counter is atomic because the handler's increments are read from the test's thread.
    std::atomic<int> Calls{0};
    Server.Get("/flaky", [&](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        if (++Calls <= 2) {
            Res.status = 503;
            return;
        }
        Res.set_content("third time", "text/plain");
    });
    Server.Get("/down", [](const Fakes::TRecordedRequest&, httplib::Response& Res) { Res.status = 500; });
    Server.Start();
    // The retry delay is scaled down from one second; the attempts are the real three.
    const auto Start = std::chrono::steady_clock::now();
    // The arguments after the default are the number of attempts and the pause in milliseconds.
    // Two 503 answers followed by success means two pauses, at least 100 ms.
    EXPECT_EQ(Halix::GetText(Server.Url("/flaky"), "default", 3, 50), "third time");
    EXPECT_GE(std::chrono::steady_clock::now() - Start, 100ms); // two pauses
    EXPECT_EQ(Calls, 3);
    // All three attempts get 500, so the default comes back, and the server must have seen exactly
    // three requests.
    EXPECT_EQ(Halix::GetText(Server.Url("/down"), "default", 3, 10), "default");
    EXPECT_EQ(Server.RequestCount("/down"), 3u);
}

// A fixture that gives each download test a headless main loop, through which the thread callbacks
// are delivered, and a temporary folder.
class FileDownloadTest : public ::testing::Test {
  protected:
    // Runs the main loop until Until is true or Max has passed. It returns whether Until became
    // true, which the tests assert.
    bool Pump(const std::function<bool()>& Until, std::chrono::milliseconds Max)
    {
        return FLoop.Loop().ProcessUntil(Until, Max);
    }
    Halix::TScopedHeadlessMainLoop FLoop;
    TestSupport::TTempDir FDir;
};

TEST_F(FileDownloadTest, ZippedDownloadReplacesTheArchiveUnpacksAndLeavesNoArchive)
{
    const std::string Zip = MakeZip(FDir, {{"client/version.txt", "4.20"}, {"readme.txt", "hello"}});
    Fakes::TFakeHttpServer Server;
    Server.Get("/pack.zip", [&](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.set_content(Zip, "application/zip");
    });
    Server.Start();
    const auto Local = FDir / "pack.zip";
    // A stale file at the target must be replaced by the download, not kept.
    TestSupport::WriteAll(Local, "an old, broken archive");
    std::vector<int32_t> Percents;
    bool Success = false;
    bool Terminated = false;
    // The arguments are the URL, the local path, the unzip flag, then the callbacks for progress,
    // success and termination. The test waits for the termination callback as the sign that the
    // thread is done.
    new Halix::TFileDownloadThread(
        Server.Url("/pack.zip"), Local, true, [&](int32_t P) { Percents.push_back(P); },
        [&] { Success = true; }, [&] { Terminated = true; });
    ASSERT_TRUE(Pump([&] { return Terminated; }, 5s));
    EXPECT_TRUE(Success);
    // After unpacking, the archive file is gone and its entries sit beside it, subfolders
    // included.
    EXPECT_FALSE(std::filesystem::exists(Local));
    EXPECT_EQ(TestSupport::ReadAll(FDir / "client" / "version.txt"), "4.20");
    EXPECT_EQ(TestSupport::ReadAll(FDir / "readme.txt"), "hello");
    ASSERT_FALSE(Percents.empty());
    // With a known length, the last report is 100.
    EXPECT_EQ(Percents.back(), 100);
}

TEST_F(FileDownloadTest, ZipEntryLeavingTheFolderIsRefused)
{
    TestSupport::TTempDir Inner;
    // The target is a subfolder of Inner, so an entry starting with ../ would land in Inner, which
    // is where the test looks.
    const auto Target = Inner.Path() / "sub";
    std::filesystem::create_directories(Target);
    const std::string Zip =
        MakeZip(FDir, {{"../escaped.txt", "evil"}, {"/abs.txt", "evil"}, {"ok.txt", "fine"}});
    TestSupport::WriteAll(Target / "a.zip", Zip);
    Halix::TLogFile Log(FDir.Path().string() + "/", "Test");
    // The log is installed so the refusals can be counted, and it is taken away again before Log
    // goes out of scope.
    Halix::SetProgramLog(&Log);
    Halix::ExtractZipArchive(Target / "a.zip", Target);
    Halix::SetProgramLog(nullptr);
    EXPECT_FALSE(std::filesystem::exists(Inner.Path() / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
    EXPECT_EQ(TestSupport::ReadAll(Target / "ok.txt"), "fine");
    size_t Refused = 0;
    for (const auto& Line : Log.Lines())
        Refused += Line.find("Refused archive entry outside the target folder (") != std::string::npos;
    EXPECT_EQ(Refused, 2u);
}

TEST_F(FileDownloadTest, ErrorPageIsNotWrittenAndUnknownLengthReportsNoPercentage)
{
    Fakes::TFakeHttpServer Server;
    Server.Get("/gone", [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.status = 404;
        Res.set_content("error page", "text/html");
    });
    Server.Get("/chunked", [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.set_chunked_content_provider("application/octet-stream",
                                         [](size_t Offset, httplib::DataSink& Sink) {
                                             // The first call writes three bytes, and the next one
                                             // ends the stream. Chunked encoding carries no
                                             // Content-Length.
                                             if (Offset > 0)
                                                 Sink.done();
                                             else
                                                 Sink.write("abc", 3);
                                             return true;
                                         });
    });
    Server.Start();
    const auto Local = FDir / "file.bin";
    // The existing file must survive the 404, because the error page is never written over it.
    TestSupport::WriteAll(Local, "keep me");
    bool Success = false;
    bool Terminated = false;
    new Halix::TFileDownloadThread(
        Server.Url("/gone"), Local, false, nullptr, [&] { Success = true; }, [&] { Terminated = true; });
    ASSERT_TRUE(Pump([&] { return Terminated; }, 5s));
    EXPECT_FALSE(Success);
    EXPECT_EQ(TestSupport::ReadAll(Local), "keep me");

    std::vector<int32_t> Percents;
    Terminated = false;
    new Halix::TFileDownloadThread(
        Server.Url("/chunked"), Local, false, [&](int32_t P) { Percents.push_back(P); },
        [&] { Success = true; }, [&] { Terminated = true; });
    ASSERT_TRUE(Pump([&] { return Terminated; }, 5s));
    EXPECT_TRUE(Success);
    EXPECT_EQ(TestSupport::ReadAll(Local), "abc");
    // Without a known length, no percentage is reported at all.
    EXPECT_TRUE(Percents.empty());
}

TEST_F(FileDownloadTest, StoppedHalfwayCallsTerminateButNotSuccess)
{
    Fakes::TFakeHttpServer Server;
    std::atomic<bool> HalfSent{false};
    Server.Get("/big", [&](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        // The answer declares 1000 bytes but sends only 500, then stalls, so the download stops at
        // halfway.
        Res.set_content_provider(1000, "application/octet-stream",
                                 [&](size_t Offset, size_t, httplib::DataSink& Sink) {
                                     if (Offset >= 500) {
                                         HalfSent = true;
                                         Server.Sleep(5s); // the rest never comes in time
                                         return false;
                                     }
                                     Sink.write(std::string(500, 'b').data(), 500);
                                     return true;
                                 });
    });
    Server.Start();
    const auto Local = FDir / "big.bin";
    std::vector<int32_t> Percents;
    bool Success = false;
    bool Terminated = false;
    auto* Thread = new Halix::TFileDownloadThread(
        Server.Url("/big"), Local, false, [&](int32_t P) { Percents.push_back(P); }, [&] { Success = true; },
        [&] { Terminated = true; });
    // The test waits until the first half has arrived and been reported before stopping the
    // thread.
    ASSERT_TRUE(Pump([&] { return HalfSent && !Percents.empty(); }, 5s));
    const auto Start = std::chrono::steady_clock::now();
    // TerminateThread must break off the blocked read. The 1 s bound below shows it does not wait
    // for the server's 5 s sleep.
    Halix::TThreadManager::TerminateThread(Thread);
    ASSERT_TRUE(Pump([&] { return Terminated; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 1s);
    EXPECT_FALSE(Success);
    // A stopped download leaves no partial file behind, and the last report is 50, for 500 of 1000
    // bytes.
    EXPECT_FALSE(std::filesystem::exists(Local));
    EXPECT_EQ(Percents.back(), 50);
}

TEST_F(FileDownloadTest, FetchToMainThreadHandsOverBytesOnlyOnSuccess)
{
    Fakes::TFakeHttpServer Server;
    Server.Get("/icon.png", [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.set_content(std::string("\x89PNG", 4), "image/png");
    });
    Server.Start();
    std::string Got;
    bool OnMain = false;
    // The callback receives the body, and the test records whether it ran on the main thread.
    Halix::FetchToMainThread(Server.Url("/icon.png"), [&](std::string Bytes) {
        Got = std::move(Bytes);
        OnMain = Halix::IsMainThread();
    });
    int Failed = 0;
    // A 404 must never call the callback.
    Halix::FetchToMainThread(Server.Url("/nothing"), [&](std::string) { ++Failed; });
    // The test waits until the good fetch has arrived and no download thread is left. It then
    // pumps 20 ms more, so that a late failure callback would still have time to show up.
    ASSERT_TRUE(Pump([&] { return !Got.empty() && Halix::TThreadManager::Count() == 0; }, 5s));
    Pump([] { return false; }, 20ms);
    EXPECT_EQ(Got, std::string("\x89PNG", 4));
    EXPECT_TRUE(OnMain);
    EXPECT_EQ(Failed, 0);
}

} // namespace
