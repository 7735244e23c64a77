// The websocket client against the stand-in League client's event socket: TLS with the test
// root, custom headers on the upgrade, messages both ways, and the ways a connection ends.
#include "Halix/Utils/WebSocket.h"
#include "TestSupport.h"
#include "fakes/FakeLeagueClient.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// What the handlers saw, on the reader thread.
struct TInbox {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::string> Messages;
    std::vector<std::string> Closes;

    Halix::TWebSocketClient::TMessageHandler OnMessage()
    {
        return [this](const std::string& Text) {
            std::lock_guard Guard(Lock);
            Messages.push_back(Text);
            Changed.notify_all();
        };
    }
    Halix::TWebSocketClient::TCloseHandler OnClosed()
    {
        return [this](const std::string& Reason) {
            std::lock_guard Guard(Lock);
            Closes.push_back(Reason);
            Changed.notify_all();
        };
    }
    template <class P> bool WaitFor(P Done)
    {
        std::unique_lock Guard(Lock);
        return Changed.wait_for(Guard, 10s * TestSupport::TimeScale(), Done);
    }
};

Halix::TWebSocketOptions OptionsFor(const Fakes::TFakeLeagueClient& Client, const std::string& Password)
{
    Halix::TWebSocketOptions O;
    O.Port = Client.Port();
    O.RootCertificate = Fakes::TFakeLeagueClient::RootCertificate();
    O.OnlyTls12 = true;
    O.Headers = {{"Authorization", Halix::BasicAuthorization("riot", Password)},
                 {"Sec-WebSocket-Protocol", "wamp"}};
    return O;
}

TEST(WebSocketClientTest, ExchangesTextWithAServerOfTheTrustedRoot)
{
    Fakes::TFakeLeagueClient Server;
    Server.Start();
    TInbox Inbox;
    Halix::TWebSocketClient Client;
    std::string Error;
    ASSERT_TRUE(
        Client.Connect(OptionsFor(Server, Server.Password()), Inbox.OnMessage(), Inbox.OnClosed(), Error))
        << Error;
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Server.UpgradeProtocol(), "wamp");
    ASSERT_TRUE(Inbox.WaitFor([&] { return !Inbox.Messages.empty(); }));
    EXPECT_TRUE(Inbox.Messages[0].find("WAMP") != std::string::npos) << Inbox.Messages[0];

    ASSERT_TRUE(Client.SendText("first"));
    ASSERT_TRUE(Client.SendText("[5, \"second\"]"));
    ASSERT_TRUE(Server.WaitForFrames(2, 10s));
    EXPECT_EQ(Server.Frames(), (std::vector<std::string>{"first", "[5, \"second\"]"}));

    Server.PushEvent("OnSomething", {{"a", 1}});
    ASSERT_TRUE(Inbox.WaitFor([&] { return Inbox.Messages.size() == 2; }));
    EXPECT_EQ(Inbox.Messages[1], R"([8,"OnSomething",{"a":1}])");

    // A close we asked for is no surprise: the close handler stays silent.
    Client.Close();
    EXPECT_FALSE(Client.Connected());
    EXPECT_FALSE(Client.SendText("after"));
    std::lock_guard Guard(Inbox.Lock);
    EXPECT_TRUE(Inbox.Closes.empty());
}

TEST(WebSocketClientTest, RefusesWhatItMustNotTrust)
{
    struct TCase {
        const char* Name;
        bool WrongCertificate;
        bool WrongPassword;
        bool OnlyTls13; // the client insists on TLS 1.2
        const char* ErrorPart;
    };
    for (const TCase& C : {TCase{"certificate from another root", true, false, false, "TLS handshake"},
                           TCase{"wrong password", false, true, false, "401"},
                           TCase{"server without TLS 1.2", false, false, true, "TLS handshake"}}) {
        SCOPED_TRACE(C.Name);
        Fakes::TFakeLeagueClient Server(
            {.Password = "right", .WrongCertificate = C.WrongCertificate, .OnlyTls13 = C.OnlyTls13});
        Server.Start();
        TInbox Inbox;
        Halix::TWebSocketClient Client;
        std::string Error;
        EXPECT_FALSE(Client.Connect(OptionsFor(Server, C.WrongPassword ? "wrong" : "right"),
                                    Inbox.OnMessage(), Inbox.OnClosed(), Error));
        EXPECT_NE(Error.find(C.ErrorPart), std::string::npos) << Error;
        EXPECT_FALSE(Client.Connected());
        EXPECT_EQ(Server.SessionCount(), 0u);
    }
}

TEST(WebSocketClientTest, ReportsAConnectionThatEnds)
{
    struct TCase {
        const char* Name;
        std::function<void(Fakes::TFakeLeagueClient&)> End;
    };
    const std::vector<TCase> Cases = {
        {"server drops the connection", [](Fakes::TFakeLeagueClient& S) { S.DropSessions(); }},
        // Longer than the client takes: the connection ends instead of the memory growing.
        {"message too long", [](Fakes::TFakeLeagueClient& S) { S.SendText(std::string(5000, 'x')); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Fakes::TFakeLeagueClient Server;
        Server.Start();
        TInbox Inbox;
        Halix::TWebSocketClient Client;
        auto Options = OptionsFor(Server, Server.Password());
        Options.MaxMessageSize = 1000;
        std::string Error;
        ASSERT_TRUE(Client.Connect(Options, Inbox.OnMessage(), Inbox.OnClosed(), Error)) << Error;
        ASSERT_TRUE(Inbox.WaitFor([&] { return Inbox.Messages.size() == 1; })); // the welcome
        C.End(Server);
        ASSERT_TRUE(Inbox.WaitFor([&] { return !Inbox.Closes.empty(); }));
        EXPECT_FALSE(Client.Connected());
        std::lock_guard Guard(Inbox.Lock);
        EXPECT_EQ(Inbox.Messages.size(), 1u);
        EXPECT_EQ(Inbox.Closes.size(), 1u);
    }
}

TEST(WebSocketClientTest, NothingListeningIsAnErrorNotAHang)
{
    uint16_t Port = 0;
    {
        Fakes::TFakeLeagueClient Gone;
        Gone.Start();
        Port = Gone.Port();
    }
    Halix::TWebSocketClient Client;
    Halix::TWebSocketOptions O;
    O.Port = Port;
    O.RootCertificate = Fakes::TFakeLeagueClient::RootCertificate();
    std::string Error;
    EXPECT_FALSE(Client.Connect(
        O, [](const std::string&) {}, {}, Error));
    EXPECT_NE(Error.find("Connect"), std::string::npos) << Error;
}

TEST(BasicAuthorizationTest, EncodesUserAndPassword)
{
    EXPECT_EQ(Halix::BasicAuthorization("riot", "pass"), "Basic cmlvdDpwYXNz");
    EXPECT_EQ(Halix::BasicAuthorization("riot", "p"), "Basic cmlvdDpw");
    EXPECT_EQ(Halix::BasicAuthorization("riot", ""), "Basic cmlvdDo=");
}

} // namespace
