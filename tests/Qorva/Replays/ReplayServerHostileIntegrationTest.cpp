// The spectator server under requests from a hostile local program, sent byte for byte over
// loopback: ranges past a chunk's end, pipelined requests, empty answers, bodies, oversized
// heads, and clients that trickle their requests to hold the server's workers.
#include "Halix/Classes/LogFile.h"
#include "Qorva/Replays/ReplayServer.h"
#include "RawHttp.h"
#include "SpectatorFixture.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <thread>

using namespace Qorva;
using namespace SpectatorFixture;
using namespace std::chrono_literals;

namespace {

const std::string Base = "/observer-mode/rest/consumer/";

std::string Get(const std::string& Path, const std::string& Headers = "")
{
    return "GET " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Headers + "\r\n";
}

std::string ChunkPath(int32_t Id)
{
    return Base + "getGameDataChunk/EUW1/4100000001/" + std::to_string(Id) + "/token";
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds Time)
{
    return Time * TestSupport::TimeScale();
}

// Peak resident memory of this process since the last reset, in bytes.
size_t PeakResidentBytes()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::stoull(Line.substr(6)) * 1024;
    return 0;
}
void ResetPeakResidentBytes()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Connections that each send a request one byte at a time, forever, as a slow-read attack
// does: every byte comes well within any per-read time-out.
class TTricklers {
  public:
    TTricklers(uint16_t Port, int Count, std::chrono::milliseconds Interval)
    {
        for (int I = 0; I < Count; ++I)
            FSockets.emplace_back(Port);
        FThread = std::thread([this, Interval] {
            const std::string Head = Get(Base + "version", "X-Padding: ");
            for (size_t Sent = 0; !FStop.load(); ++Sent) {
                const char Byte = Sent < Head.size() ? Head[Sent] : 'a';
                for (auto& Socket : FSockets)
                    ::send(Socket.Handle(), &Byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(Interval);
            }
        });
    }
    ~TTricklers() { Stop(); }
    void Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }

  private:
    std::vector<RawHttp::TSocket> FSockets;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class ReplayServerHostileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Log = std::make_unique<Halix::TLogFile>(Dir.Path().string() + "/", "Test");
        Halix::SetProgramLog(Log.get());
        Replay.Chunks = Range(1, 10);
        Replay.KeyFrames = Range(1, 5);
        Replay.ChunkSize = 559;
    }
    void TearDown() override { Halix::SetProgramLog(nullptr); }

    std::unique_ptr<TLocalReplayServer> Serve()
    {
        Write(Dir / "game.lrf", Replay);
        auto Server = std::make_unique<TLocalReplayServer>((Dir / "game.lrf").string(), ReplayVerb,
                                                           std::vector<uint16_t>{0});
        EXPECT_TRUE(Server->Active());
        return Server;
    }

    TestSupport::TTempDir Dir;
    std::unique_ptr<Halix::TLogFile> Log;
    TReplayFile Replay;
};

TEST_F(ReplayServerHostileTest, RangesAreCheckedAgainstTheChunkAndPipelinedRequestsAreAnswered)
{
    auto Server = Serve();
    const std::string Whole = BlobBytes('C', 4, 559);
    struct TCase {
        std::string Range; // empty: none sent
        int Status;
        std::string ContentRange;
        std::string Body;
    };
    const TCase Cases[] = {
        {"bytes=0-20000", 206, "bytes 0-558/559", Whole}, // cut at the end, never past it
        {"bytes=600-700", 416, "bytes */559", ""},
        {"bytes=559-", 416, "bytes */559", ""},
        {"bytes=-100", 206, "bytes 459-558/559", Whole.substr(459)},
        {"bytes=10-19", 206, "bytes 10-19/559", Whole.substr(10, 10)},
        {"bytes=99999999999999999999-", 416, "", ""}, // beyond any number: the library refuses it
        {"bytes=0-1,600-700", 200, "", Whole},        // several ranges: the whole chunk
        {"", 200, "", Whole},
    };
    // All at once on one connection, as a pipelining client sends them.
    RawHttp::TSocket Socket(Server->Port());
    std::string Requests;
    for (const TCase& Case : Cases)
        Requests += Get(ChunkPath(4), Case.Range.empty() ? "" : "Range: " + Case.Range + "\r\n");
    ASSERT_TRUE(Socket.Send(Requests));
    const auto Responses = RawHttp::ReceiveResponses(Socket, std::size(Cases), Scaled(5s));
    ASSERT_EQ(Responses.size(), std::size(Cases));
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const TCase& Case = Cases[I];
        EXPECT_EQ(Responses[I].Status, Case.Status) << Case.Range;
        EXPECT_EQ(Responses[I].Header("content-range"), Case.ContentRange) << Case.Range;
        EXPECT_EQ(Responses[I].Body, Case.Body) << Case.Range;
    }
}

TEST_F(ReplayServerHostileTest, EmptyAnswersAreWholeAndTheConnectionGoesOn)
{
    Replay.ObserverVersion = ""; // the first thing the game asks for
    auto Server = Serve();
    RawHttp::TSocket Socket(Server->Port());
    ASSERT_TRUE(Socket.Send(Get(Base + "version") + Get(Base + "version", "Range: bytes=0-\r\n") +
                            Get(ChunkPath(3))));
    const auto Responses = RawHttp::ReceiveResponses(Socket, 3, Scaled(5s));
    ASSERT_EQ(Responses.size(), 3u);
    EXPECT_EQ(Responses[0].Status, 200);
    EXPECT_EQ(Responses[0].Header("content-length"), "0");
    EXPECT_EQ(Responses[0].Header("content-type"), "text/plain");
    EXPECT_EQ(Responses[1].Status, 416); // nothing in an empty body can be asked for
    EXPECT_EQ(Responses[2].Status, 200);
    EXPECT_EQ(BlobId('C', Responses[2].Body), 3);
}

TEST_F(ReplayServerHostileTest, BodiesAreRefusedWithoutBeingRead)
{
    auto Server = Serve();
    // A huge upload is answered at once and costs no memory: its body is never read.
    {
        RawHttp::TSocket Socket(Server->Port());
        ResetPeakResidentBytes();
        const size_t Before = PeakResidentBytes();
        ASSERT_TRUE(Socket.Send("POST " + ChunkPath(1) +
                                " HTTP/1.1\r\nHost: x\r\nContent-Length: 1610612736\r\n\r\n"));
        std::atomic<size_t> Sent{0};
        std::thread Uploader([&] {
            const std::string Piece(1 << 20, 'x');
            while (Sent < (256u << 20) && Socket.Send(Piece))
                Sent += Piece.size();
        });
        const auto Responses = RawHttp::ReceiveResponses(Socket, 1, Scaled(5s));
        Uploader.join();
        ASSERT_EQ(Responses.size(), 1u);
        EXPECT_EQ(Responses[0].Status, 405);
        EXPECT_EQ(Responses[0].Header("allow"), "GET, HEAD");
        EXPECT_LT(Sent.load(), 256u << 20) << "the server kept reading the body";
        EXPECT_LT(PeakResidentBytes() - Before, 64u << 20);
    }
    // Any body, on any method, ends the connection: its bytes are no request.
    const std::pair<std::string, int> Cases[] = {
        {"GET " + ChunkPath(1) + " HTTP/1.1\r\nContent-Length: 45\r\n\r\n" + Get(ChunkPath(2)), 413},
        {"GET " + ChunkPath(1) + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         413},
        {"DELETE " + ChunkPath(1) + " HTTP/1.1\r\n\r\n", 405},
        {"PUT " + ChunkPath(1) + " HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 405},
        {"POST " + ChunkPath(1) + " HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n", 417},
    };
    for (const auto& [Request, Status] : Cases) {
        RawHttp::TSocket Socket(Server->Port());
        ASSERT_TRUE(Socket.Send(Request));
        const auto Responses = RawHttp::ParseResponses(Socket.ReceiveAll(Scaled(5s)));
        ASSERT_EQ(Responses.size(), 1u) << Request;
        EXPECT_EQ(Responses[0].Status, Status) << Request;
    }
}

TEST_F(ReplayServerHostileTest, RequestHeadsAreBounded)
{
    auto Server = Serve();
    std::string ManyHeaders;
    for (int I = 0; I < 200; ++I)
        ManyHeaders += "X-" + std::to_string(I) + ": y\r\n";
    const std::pair<std::string, int> Cases[] = {
        {Get(ChunkPath(1), ManyHeaders), 431},
        {Get(ChunkPath(1), "X-Long: " + std::string(20000, 'y') + "\r\n"), 431},
        {Get(Base + std::string(10000, 'a')), 414},
        {"GET /" + std::string(40000, 'a'), 414}, // no end of line at all
    };
    for (const auto& [Request, Status] : Cases) {
        RawHttp::TSocket Socket(Server->Port());
        ASSERT_TRUE(Socket.Send(Request));
        const auto Responses = RawHttp::ParseResponses(Socket.ReceiveAll(Scaled(5s)));
        ASSERT_EQ(Responses.size(), 1u) << Request.substr(0, 60);
        EXPECT_EQ(Responses[0].Status, Status) << Request.substr(0, 60);
    }
    // A head of ordinary size still gets its answer.
    RawHttp::TSocket Socket(Server->Port());
    ASSERT_TRUE(Socket.Send(Get(ChunkPath(2), "User-Agent: " + std::string(2000, 'u') + "\r\n")));
    const auto Responses = RawHttp::ReceiveResponses(Socket, 1, Scaled(5s));
    ASSERT_EQ(Responses.size(), 1u);
    EXPECT_EQ(BlobId('C', Responses[0].Body), 2);
}

TEST_F(ReplayServerHostileTest, TricklingClientsDoNotStarveTheGame)
{
    auto Server = Serve();
    TTricklers Tricklers(Server->Port(), 150, 300ms);
    std::this_thread::sleep_for(1s); // every trickler has a worker or waits for one

    httplib::Client Game("127.0.0.1", Server->Port());
    Game.set_read_timeout(Scaled(30s));
    const auto Start = std::chrono::steady_clock::now();
    auto Answer = Game.Get(ChunkPath(5));
    const auto Took = std::chrono::steady_clock::now() - Start;
    ASSERT_TRUE(Answer);
    EXPECT_EQ(BlobId('C', Answer->body), 5);
    // Served in milliseconds on an idle machine; starved, it is never served while the tricklers
    // last. The bound leaves room for a machine busy with other tests.
    EXPECT_LT(Took, Scaled(10s));
}

TEST_F(ReplayServerHostileTest, StopsPromptlyWithStalledClientsConnected)
{
    auto Server = Serve();
    TTricklers Tricklers(Server->Port(), 20, 300ms);
    RawHttp::TSocket Idle(Server->Port());
    RawHttp::TSocket HalfRequest(Server->Port());
    ASSERT_TRUE(HalfRequest.Send("GET " + ChunkPath(1) + " HTTP/1.1\r\n"));
    std::this_thread::sleep_for(500ms);

    // The tricklers go on until the server has stopped, or for 15 s at most.
    std::atomic<bool> Stopped{false};
    std::thread Watchdog([&] {
        const auto Until = std::chrono::steady_clock::now() + 15s;
        while (!Stopped && std::chrono::steady_clock::now() < Until)
            std::this_thread::sleep_for(10ms);
        Tricklers.Stop();
    });
    const auto Start = std::chrono::steady_clock::now();
    Server.reset();
    const auto Took = std::chrono::steady_clock::now() - Start;
    Stopped = true;
    Watchdog.join();
    EXPECT_LT(Took, Scaled(2s));
    EXPECT_TRUE(Idle.ClosedByPeer(1s));
    EXPECT_TRUE(HalfRequest.ClosedByPeer(1s));
}

} // namespace
