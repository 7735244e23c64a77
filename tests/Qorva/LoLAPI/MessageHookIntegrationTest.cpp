// The League client's event socket against the stand-in client: the upgrade it asks for, the
// subscribe frames byte for byte, events reaching their callbacks, and what reaches the log.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/WebSocket.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/LoLAPI/LCUAPI.h"
#include "Qorva/LoLAPI/LCUInfo.h"
#include "Qorva/LoLAPI/MessageHook.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/StartupSteps.h"
#include "TestSupport.h"
#include "fakes/FakeLeagueClient.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using Qorva::TLoLMessageHook;

// The hook, its callbacks, the deployment settings and the stored client credentials are all
// process-wide, so SetUp installs them and TearDown resets every one of them.
class MessageHookTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The program log goes to a file in the temporary folder, so tests can search its lines.
        Log = std::make_unique<Halix::TLogFile>(Dir.Path().string() + "/", "Test");
        Halix::SetProgramLog(Log.get());
        // Installs the fake client's root certificate so the hook accepts that client's
        // certificate. The failure test clears it in one of its cases.
        Qorva::SetDeploymentValue(Qorva::DeploymentKey::LeagueClientRootCertificate,
                                  Fakes::TFakeLeagueClient::RootCertificate());
    }
    void TearDown() override
    {
        TLoLMessageHook::Shutdown();
        TLoLMessageHook::ClearCallbacks();
        Qorva::ClearDeploymentSettings();
        Qorva::TGame::ClearClientCredentials();
        // The log pointer is cleared before the Log object is destroyed along with the fixture.
        Halix::SetProgramLog(nullptr);
    }
    // Builds the connection info from the fake client's port and password, in the form the
    // lockfile or command line would supply.
    static Qorva::TLCUInfo InfoFor(const Fakes::TFakeLeagueClient& Client)
    {
        Qorva::TLCUInfo Info;
        Info.Port = Client.Port();
        Info.Pass = Client.Password();
        return Info;
    }
    std::string AllLog() const
    {
        std::string All;
        for (const auto& L : Log->Lines())
            All += L + "\n";
        return All;
    }
    void ExpectNoSecretIn(const std::string& Text, const std::string& Password) const
    {
        EXPECT_EQ(Text.find(Password), std::string::npos) << Text;
        // substr(6) drops the six characters of "Basic " and leaves the encoded "riot:password"
        // part, so the log is checked for the password in both raw and encoded form.
        const std::string Encoded = Halix::BasicAuthorization("riot", Password).substr(6);
        EXPECT_EQ(Text.find(Encoded), std::string::npos) << Text;
    }

    // What the callbacks received, on the socket's thread.
    std::mutex Lock;
    std::condition_variable Changed;
    // Guarded by Lock; Changed is notified after each append.
    std::vector<std::pair<std::string, Halix::TJson>> Received;
    // Each callback runs on the socket's thread. It appends its Name with the event data under
    // Lock and then wakes WaitForReceived.
    Qorva::TLoLMessageCallback Recorder(const std::string& Name)
    {
        return [this, Name](const Halix::TJson& Data) {
            std::lock_guard Guard(Lock);
            Received.emplace_back(Name, Data);
            Changed.notify_all();
        };
    }
    // Waits until at least Count events have arrived, for up to ten seconds scaled by TimeScale,
    // and gives false on timeout.
    bool WaitForReceived(size_t Count)
    {
        std::unique_lock Guard(Lock);
        return Changed.wait_for(Guard, 10s * TestSupport::TimeScale(),
                                [&] { return Received.size() >= Count; });
    }

    TestSupport::TTempDir Dir;
    std::unique_ptr<Halix::TLogFile> Log;
};

TEST_F(MessageHookTest, SubscribesOnWelcomeAndDeliversEvents)
{
    Fakes::TFakeLeagueClient Client;
    Client.Start();
    TLoLMessageHook::RegisterCallback("OnJsonApiEvent", Recorder("json"));
    TLoLMessageHook::RegisterCallback("OnLcdsEvent_x", Recorder("lcds"));
    // Callbacks registered before Setup are subscribed once the client welcomes the hook, one
    // frame each, in registration order.
    TLoLMessageHook::Setup(InfoFor(Client));

    // The fake client records the subprotocol that the websocket upgrade asked for.
    EXPECT_EQ(Client.UpgradeProtocol(), "wamp");
    ASSERT_TRUE(Client.WaitForFrames(2, 10s));
    EXPECT_TRUE(TLoLMessageHook::Welcomed());
    EXPECT_EQ(Client.Frames(),
              (std::vector<std::string>{R"([5, "OnJsonApiEvent"])", R"([5, "OnLcdsEvent_x"])"}));

    // Registered once welcomed: subscribed at once.
    TLoLMessageHook::RegisterCallback("OnLate", Recorder("late"));
    ASSERT_TRUE(Client.WaitForFrames(3, 10s));
    EXPECT_EQ(Client.Frames()[2], R"([5, "OnLate"])");

    // Removed: the event still comes, nobody hears it; the next one does.
    TLoLMessageHook::RemoveCallback("OnJsonApiEvent");
    // Events come in order over the one socket, so by the time the lcds event arrives the first
    // two have been handled. A size of exactly one then proves they were dropped.
    Client.PushEvent("OnJsonApiEvent", {{"uri", "/ignored"}});
    Client.PushEvent("OnUnknown", 1);
    Client.PushEvent("OnLcdsEvent_x", {{"body", {{"gameId", 42}}}});
    ASSERT_TRUE(WaitForReceived(1));
    std::lock_guard Guard(Lock);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0].first, "lcds");
    EXPECT_EQ(Received[0].second["body"]["gameId"], 42);
    // Removing a callback sends nothing to the client, so the frame count stays at three.
    EXPECT_EQ(Client.Frames().size(), 3u); // no unsubscribe message
    ExpectNoSecretIn(AllLog(), Client.Password());
}

TEST_F(MessageHookTest, CredentialsEventReachesTheCurrentGame)
{
    Fakes::TFakeLeagueClient Client;
    Client.Start();
    Qorva::TStartupSequence Steps;
    // Running LeagueClientStep makes the hook subscribe to PlayerCredentialsEvent, and that
    // subscription is the first frame.
    Steps.Add(Qorva::LeagueClientStep());
    ASSERT_EQ(Steps.Run(), "");
    TLoLMessageHook::Setup(InfoFor(Client));
    ASSERT_TRUE(Client.WaitForFrames(1, 10s));
    EXPECT_EQ(Client.Frames()[0], std::string("[5, \"") + Qorva::PlayerCredentialsEvent + "\"]");

    // The game id 3852009999 does not fit in 32 bits, so it checks that the id is read as a 64-bit
    // value.
    Client.PushEvent(Qorva::PlayerCredentialsEvent,
                     {{"body", {{"gameId", 3852009999LL}, {"observerEncryptionKey", "k3y"}}}});
    std::optional<Qorva::TGame::TClientCredentials> Stored;
    // Polls every 10 ms, up to 1000 rounds scaled by TimeScale, because the credentials are stored
    // on the socket's thread.
    for (int I = 0; I < 1000 * TestSupport::TimeScale() && !Stored; ++I) {
        std::this_thread::sleep_for(10ms);
        Stored = Qorva::TGame::ClientCredentials();
    }
    ASSERT_TRUE(Stored);
    EXPECT_EQ(Halix::JsonInt64(Stored->Data, "body.gameId"), 3852009999LL);
    EXPECT_EQ(Halix::JsonStr(Stored->Data, "body.observerEncryptionKey"), "k3y");
    // At exit the socket goes away.
    Steps.Teardown();
    EXPECT_FALSE(TLoLMessageHook::Welcomed());
}

// After the client drops the session, the hook logs that it closed and does not reconnect by
// itself. A new Setup opens a second session and subscribes the callbacks again.
TEST_F(MessageHookTest, ALostSocketWaitsForTheNextSetup)
{
    Fakes::TFakeLeagueClient Client;
    Client.Start();
    TLoLMessageHook::RegisterCallback("OnJsonApiEvent", Recorder("json"));
    TLoLMessageHook::Setup(InfoFor(Client));
    ASSERT_TRUE(Client.WaitForFrames(1, 10s));
    Client.DropSessions();
    for (int I = 0;
         I < 1000 * TestSupport::TimeScale() && AllLog().find("LoL message hook closed") == std::string::npos;
         ++I)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(AllLog().find("LoL message hook closed"), std::string::npos);
    // Leaves time for any reconnect attempt to show up before sessions are counted.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Client.SessionCount(), 1u); // not retried

    TLoLMessageHook::Setup(InfoFor(Client));
    ASSERT_TRUE(Client.WaitForFrames(2, 10s));
    EXPECT_EQ(Client.SessionCount(), 2u);
    Client.PushEvent("OnJsonApiEvent", "after");
    ASSERT_TRUE(WaitForReceived(1));
}

// In each case Setup fails before a session is opened. The log must contain the error line, but
// neither form of the password.
TEST_F(MessageHookTest, FailuresAreLoggedWithoutThePassword)
{
    struct TCase {
        const char* Name;
        bool WrongCertificate;
        bool WrongPassword;
        bool Unconfigured;
    };
    for (const TCase& C : {TCase{"certificate from another root", true, false, false},
                           TCase{"wrong password", false, true, false},
                           TCase{"no root certificate configured", false, false, true}}) {
        SCOPED_TRACE(C.Name);
        Fakes::TFakeLeagueClient Client(
            {.Password = "Sup3r-Secret-pw", .WrongCertificate = C.WrongCertificate});
        Client.Start();
        // Clears the certificate that SetUp installed, leaving the hook with no root to check
        // against.
        if (C.Unconfigured)
            Qorva::ClearDeploymentSettings();
        auto Info = InfoFor(Client);
        if (C.WrongPassword)
            Info.Pass = "An0ther-Secret-pw";
        // Only lines added by this Setup are searched for the error, because all cases share one
        // log.
        const size_t Before = Log->Lines().size();
        TLoLMessageHook::Setup(Info);
        EXPECT_FALSE(TLoLMessageHook::Welcomed());
        EXPECT_EQ(Client.SessionCount(), 0u);
        const auto Lines = Log->Lines();
        std::string New;
        for (size_t I = Before; I < Lines.size(); ++I)
            New += Lines[I] + "\n";
        EXPECT_NE(New.find("Error setting up LoL message hook: "), std::string::npos) << New;
        // The whole log is checked, so no earlier case may have logged the password used here
        // either.
        ExpectNoSecretIn(AllLog(), Info.Pass);
        // Restores the certificate for the next case after the unconfigured case cleared it.
        Qorva::SetDeploymentValue(Qorva::DeploymentKey::LeagueClientRootCertificate,
                                  Fakes::TFakeLeagueClient::RootCertificate());
    }
}

TEST(MessageHookMessagesTest, OnlyWellFormedMessagesCount)
{
    // Shuts down any socket left from an earlier test.
    TLoLMessageHook::Shutdown();
    int Calls = 0;
    TLoLMessageHook::RegisterCallback("Ev", [&](const Halix::TJson&) { ++Calls; });
    // Empty, non-JSON and wrongly shaped messages, and unterminated nested brackets, must neither
    // call a callback nor set Welcomed.
    for (const char* Text :
         {"", "not json", "{}", "[8]", R"([8, 5, {}])", R"([0, "s", 1, "NOTWAMP"])", R"([0, "s", 1, 7])",
          R"([8, "Ev"])", R"([8, "Ev", {}, 1, 2])", "[[[[[[[[[[[[[["}) {
        SCOPED_TRACE(Text);
        // Each message is tagged with the current Generation, so it is rejected for its content
        // and not for its age.
        TLoLMessageHook::HandleMessage(TLoLMessageHook::Generation(), Text);
    }
    EXPECT_EQ(Calls, 0);
    EXPECT_FALSE(TLoLMessageHook::Welcomed());
    // The same event from an older socket is dropped; from the current one it counts.
    TLoLMessageHook::HandleMessage(TLoLMessageHook::Generation() - 1, R"([8, "Ev", {}])");
    EXPECT_EQ(Calls, 0);
    // Three elements with an object payload is the shape that counts; the two- and five-element
    // forms above were rejected.
    TLoLMessageHook::HandleMessage(TLoLMessageHook::Generation(), R"([8, "Ev", {}])");
    EXPECT_EQ(Calls, 1);
    TLoLMessageHook::ClearCallbacks();
}

TEST(MessageHookMessagesTest, SubscribeMessageEscapesTheName)
{
    EXPECT_EQ(TLoLMessageHook::SubscribeMessage("OnJsonApiEvent"), R"([5, "OnJsonApiEvent"])");
    // A quote in the name is escaped with a backslash, so the frame stays valid JSON.
    EXPECT_EQ(TLoLMessageHook::SubscribeMessage("a\"b"), R"([5, "a\"b"])");
}

} // namespace
