// The local HTTP server's time-outs and its workers, with short limits: a request must arrive
// whole within its time-out however steadily its bytes trickle in, and a client that does not
// take its answer loses its worker when a new connection needs one.
#include "Halix/Utils/HttpServer.h"
#include "RawHttp.h"
#include "TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::chrono::milliseconds Scaled(std::chrono::milliseconds Time)
{
    return Time * TestSupport::TimeScale();
}

class HttpServerTest : public ::testing::Test {
  protected:
    void Start(Halix::THttpServerLimits Limits)
    {
        Server = std::make_unique<Halix::TLocalHttpServer>(
            [Big = std::make_shared<const std::string>(32u << 20, 'b')](const std::string& Path) {
                Halix::THttpAnswer Answer{200, "application/octet-stream", nullptr};
                Answer.Body = Path == "/big" ? Big : std::make_shared<const std::string>("hello");
                return Answer;
            },
            Limits);
        std::string Error;
        Port = Server->Listen(0, Error);
        ASSERT_NE(Port, 0) << Error;
    }
    static Halix::THttpServerLimits Short()
    {
        Halix::THttpServerLimits Limits;
        Limits.IdleTimeout = 300ms;
        Limits.RequestTimeout = 500ms;
        Limits.SlowAnswer = 200ms;
        return Limits;
    }

    std::unique_ptr<Halix::TLocalHttpServer> Server;
    uint16_t Port = 0;
};

TEST_F(HttpServerTest, BoundsTheWholeRequestAndTheIdleTime)
{
    Start(Short());
    // A byte every 50 ms, far within any per-read time-out: 408 once the request time-out is over.
    RawHttp::TSocket Trickler(Port);
    const std::string Head = "GET /small HTTP/1.1\r\nX-Padding: " + std::string(400, 'a');
    const auto Start = std::chrono::steady_clock::now();
    std::string Answer;
    for (const char Byte : Head) {
        if (!Trickler.Send(std::string(1, Byte)))
            break;
        Answer += Trickler.Receive(50ms);
        if (!Answer.empty())
            break;
    }
    const auto Took = std::chrono::steady_clock::now() - Start;
    EXPECT_EQ(Answer.substr(0, 12), "HTTP/1.1 408");
    EXPECT_GE(Took, 450ms);
    EXPECT_LT(Took, Scaled(1500ms));
    EXPECT_TRUE(Trickler.ClosedByPeer(Scaled(1s)));

    // A connection that never sends anything is closed after the idle time.
    RawHttp::TSocket Silent(Port);
    EXPECT_TRUE(Silent.ClosedByPeer(Scaled(1500ms)));
}

TEST_F(HttpServerTest, ClientsThatDoNotTakeTheirAnswerLoseTheirWorker)
{
    Halix::THttpServerLimits Limits = Short();
    Limits.Workers = 2;
    Limits.AnswerTimeout = 20s; // only the need of a new connection ends them here
    Start(Limits);
    std::vector<RawHttp::TSocket> Stalled;
    for (int I = 0; I < 2; ++I) {
        Stalled.emplace_back(Port);
        ASSERT_TRUE(Stalled.back().Send("GET /big HTTP/1.1\r\n\r\n"));
    }
    std::this_thread::sleep_for(400ms); // both workers write answers nobody reads

    RawHttp::TSocket Client(Port);
    const auto Start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Client.Send("GET /small HTTP/1.1\r\n\r\n"));
    const auto Responses = RawHttp::ReceiveResponses(Client, 1, Scaled(5s));
    ASSERT_EQ(Responses.size(), 1u);
    EXPECT_EQ(Responses[0].Body, "hello");
    EXPECT_LT(std::chrono::steady_clock::now() - Start, Scaled(1s));
}

} // namespace
