// The local spectator server over real loopback sockets, on ports the system chooses.
#include "Halix/Classes/LogFile.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Utils/Deployment.h"
#include "SpectatorFixture.h"
#include "TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Qorva;
using namespace SpectatorFixture;

namespace {

// Each route below is a full path under this prefix, both for requests sent over sockets and for
// those handed straight to CommandGet.
const std::string Base = "/observer-mode/rest/consumer/";

// A loopback port nobody listens on right now.
uint16_t FreePort()
{
    // Remembers the port handed out last, so that two calls in a row, as TwoServersNeverShareAPort
    // makes, return two different ports even when the system offers a just-closed one again.
    static uint16_t Last = 0;
    for (;;) {
        // Binding to port 0 on loopback lets the system pick a free port, and getsockname reads
        // back which one. The socket is closed at once, so the port is free again when the caller
        // uses it.
        const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Address was zeroed by its braces, so sin_port starts as 0, which is what asks the system
        // to choose.
        socklen_t Length = sizeof(Address);
        ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
        ::close(Socket);
        // The port comes back in network byte order and is converted before it is compared or
        // returned.
        const uint16_t Port = ntohs(Address.sin_port);
        // A repeat of the previous answer loops for another port; only the last one is compared,
        // not every earlier one.
        if (Port != Last)
            return Last = Port;
    }
}

// A replay holding chunks 1-40 without 10 and 11, and key frames 1-19 without 5: the first
// playable chunk is 4 (chunks 4, 5 and key frame 1).
TReplayFile GappedReplay()
{
    // Range takes a first id, a last id and the ids to leave out, as the comment above traces:
    // chunks 1 to 40 except 10 and 11.
    TReplayFile R;
    R.Chunks = Range(1, 40, {10, 11});
    R.KeyFrames = Range(1, 19, {5});
    return R;
}

// Each test gets its own temporary directory and a log file in it, installed as the program log so
// tests can read back what the server logged.
class ReplayServerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Log = std::make_unique<Halix::TLogFile>(Dir.Path().string() + "/", "Test");
        Halix::SetProgramLog(Log.get());
        SetCurrentGame(nullptr);
    }
    // Servers registered during a test are stopped here while the program log is still installed,
    // and only then is the log unset.
    void TearDown() override
    {
        StopAllReplayServers();
        SetCurrentGame(nullptr);
        Halix::SetProgramLog(nullptr);
    }

    // Writes the replay into the test's directory and returns the path that the server is given.
    std::string WriteReplay(const TReplayFile& R, const std::string& Name = "game.lrf")
    {
        const auto File = Dir / Name;
        Write(File, R);
        return File.string();
    }
    // Port list {0} asks the system for any free port; Port() then reports the one actually bound.
    std::unique_ptr<TLocalReplayServer> Serve(const std::string& File, const std::string& Verb = ReplayVerb)
    {
        return std::make_unique<TLocalReplayServer>(File, Verb, std::vector<uint16_t>{0});
    }
    // The id is taken as text so that malformed ids such as "abc" or "-5" can be sent exactly as
    // written.
    static std::string Chunk(const TReplayFile& R, const std::string& Id)
    {
        return Base + "getGameDataChunk/EUW1/" + std::to_string(R.GameId) + "/" + Id + "/token";
    }
    static std::string KeyFrame(const TReplayFile& R, const std::string& Id)
    {
        return Base + "getKeyFrame/EUW1/" + std::to_string(R.GameId) + "/" + Id + "/token";
    }
    // Goes through CommandGet, with no socket. Game id 1 and id 0 are sent whatever the replay is.
    // An answer without a body gives a null JSON value, so the comparisons fail instead of the
    // parse throwing.
    static nlohmann::json ChunkInfo(const TLocalReplayServer& Server)
    {
        const auto Answer = Server.CommandGet(Base + "getLastChunkInfo/EUW1/1/0/token");
        EXPECT_EQ(Answer.Status, 200);
        EXPECT_EQ(Answer.ContentType, "application/json");
        return Answer.Body ? nlohmann::json::parse(*Answer.Body) : nlohmann::json();
    }

    TestSupport::TTempDir Dir;
    std::unique_ptr<Halix::TLogFile> Log;
};

TEST(SpectatorRequestIdTest, ParsesTheLastSegmentAndTreatsMalformedIdsAsZero)
{
    // Non-digits, an empty segment, a trailing letter or ".." all give 0. So do values outside
    // int32: 2147483648 is one past its maximum. -2000000000 fits an int32 but still gives 0, so a
    // sign is refused.
    const std::pair<const char*, int32_t> Cases[] = {
        {"getGameDataChunk/EUW1/123/5/token", 5},
        {"getKeyFrame/EUW1/123/17/token", 17},
        {"getGameDataChunk/EUW1/123/5", 5},
        {"getGameDataChunk/EUW1/123/5/token/token", 5},
        {"getGameDataChunk/EUW1/123/abc/token", 0},
        {"getGameDataChunk/EUW1/123//token", 0},
        {"getGameDataChunk/EUW1/123/99999999999/token", 0},
        {"getGameDataChunk/EUW1/123/2147483648/token", 0},
        {"getGameDataChunk/EUW1/123/-2000000000/token", 0},
        {"getGameDataChunk/EUW1/123/5x/token", 0},
        {"getGameDataChunk/EUW1/123/../token", 0},
        {"version", 0},
    };
    for (const auto& [Rest, Expected] : Cases)
        EXPECT_EQ(SpectatorRequestId(Rest), Expected) << Rest;
}

TEST(ReplayServerPortsTest, FiveFromTheConfiguredFirstPort)
{
    // Five ports must fit below 65536: 65531 gives 65531 to 65535, while 65532 would need 65536
    // and falls back to 8082, as empty, zero, negative and part-numeric values do.
    const std::pair<const char*, uint16_t> Cases[] = {
        {"", 8082},  {"9000", 9000}, {"65531", 65531}, {"65532", 8082},
        {"0", 8082}, {"-5", 8082},   {"80x", 8082}, // not a start of five ports
    };
    for (const auto& [Value, First] : Cases) {
        SetDeploymentValue(DeploymentKey::SpectatorFirstPort, Value);
        // The additions promote to int, so each is cast back to the port type.
        const std::vector<uint16_t> Expected{
            First, static_cast<uint16_t>(First + 1), static_cast<uint16_t>(First + 2),
            static_cast<uint16_t>(First + 3), static_cast<uint16_t>(First + 4)};
        EXPECT_EQ(TLocalReplayServer::DefaultPorts(), Expected) << Value;
    }
    // Clears the setting so later tests see the default ports again.
    ClearDeploymentSettings();
}

TEST_F(ReplayServerTest, ServesTheHeldBlobOrItsNeighbourAndLogsEveryRequest)
{
    const TReplayFile R = GappedReplay();
    auto Server = Serve(WriteReplay(R));
    ASSERT_TRUE(Server->Active());
    ASSERT_EQ(Server->Replay()->FirstAvailableChunkId, 4);

    // Traced on GappedReplay: 45 is past the last chunk and gets 40. 10 and 11 are missing and get
    // 9, the held chunk below them. Malformed ids parse to 0; nothing is held at 0, so the search
    // goes upward to chunk 1. Chunk 2 lies before the first playable chunk, 4, yet is served.
    const std::pair<const char*, int32_t> ChunkCases[] = {
        {"7", 7},   {"40", 40},         {"45", 40}, // beyond the end: the last chunk
        {"11", 9},  {"10", 9},          {"12", 12}, // a gap: the chunk before it
        {"2", 2},   {"0", 1},                       // start-up chunks are held and served
        {"abc", 1}, {"99999999999", 1}, {"-5", 1},  // malformed: chunk 0, searched upward
    };
    for (const auto& [Id, Served] : ChunkCases) {
        const auto Answer = Server->CommandGet(Chunk(R, Id));
        ASSERT_EQ(Answer.Status, 200) << Id;
        EXPECT_EQ(Answer.ContentType, "application/octet-stream");
        ASSERT_TRUE(Answer.Body);
        EXPECT_EQ(BlobId('C', *Answer.Body), Served) << Id;
    }
    // Key frame 5 is missing and gets 4. 100 is past the end and gets the last, 19. 0 searches
    // upward to 1.
    const std::pair<const char*, int32_t> KeyFrameCases[] = {{"3", 3}, {"5", 4}, {"100", 19}, {"0", 1}};
    for (const auto& [Id, Served] : KeyFrameCases) {
        const auto Answer = Server->CommandGet(KeyFrame(R, Id));
        ASSERT_EQ(Answer.Status, 200) << Id;
        EXPECT_EQ(BlobId('K', *Answer.Body), Served) << Id;
    }
    // The last logged line names the last request made, key frame 0, so every request is logged in
    // the order it came.
    const auto Lines = Log->Lines();
    ASSERT_FALSE(Lines.empty());
    EXPECT_NE(Lines.back().find(":   Spectator request:   " + KeyFrame(R, "0")), std::string::npos)
        << Lines.back();
}

TEST_F(ReplayServerTest, StartsAtTheFirstPlayableChunkWhenEarlierOnesAreMissing)
{
    TReplayFile R;
    // Chunk 2 is not held and nothing lies below it, so the search goes upward to 4. 45 comes down
    // to 40.
    R.Chunks = Range(4, 40); // no start-up chunks, no chunk 41
    R.KeyFrames = Range(1, 18);
    auto Server = Serve(WriteReplay(R));
    EXPECT_EQ(BlobId('C', *Server->CommandGet(Chunk(R, "2")).Body), 4);
    EXPECT_EQ(BlobId('C', *Server->CommandGet(Chunk(R, "45")).Body), 40);
}

TEST_F(ReplayServerTest, AnswersNotFoundWhenNothingCanBeServed)
{
    TReplayFile R;
    // With no blobs at all there is no neighbour to fall back on, and both kinds of request get
    // 404.
    R.Chunks = {}; // metadata only
    R.KeyFrames = {};
    auto Server = Serve(WriteReplay(R));
    EXPECT_EQ(Server->CommandGet(Chunk(R, "1")).Status, 404);
    EXPECT_EQ(Server->CommandGet(KeyFrame(R, "1")).Status, 404);
}

TEST_F(ReplayServerTest, ChunkInfoAnnouncesTheEndAtOnceInReplayMode)
{
    const TReplayFile R = GappedReplay();
    auto Server = Serve(WriteReplay(R), ReplayVerb);
    const auto Info = ChunkInfo(*Server);
    // In replay mode, chunkId, nextChunkId and endGameChunkId all name the last chunk, 40, from
    // the first request on, and keyFrameId names the last key frame, 19.
    EXPECT_EQ(Info,
              nlohmann::json::parse(R"({"chunkId":40,"nextChunkId":40,"keyFrameId":19,"endGameChunkId":40,
        "availableSince":30000,"nextAvailableChunk":0,"endStartupChunkId":3,"startGameChunkId":5,"duration":30000})"));
}

TEST_F(ReplayServerTest, ChunkInfoInSpectatorModeWaitsForTheGameLoop)
{
    TReplayFile R;
    R.Chunks = Range(8, 30); // starts late: first playable chunk 8, key frame 3
    R.KeyFrames = Range(3, 14);
    // Spectator mode: the answer depends on whether this server's game loop has started.
    auto Server = Serve(WriteReplay(R), SpectatorVerb);
    ASSERT_EQ(Server->Replay()->FirstAvailableChunkId, 8);
    // Another playback's game, or the current game of the game services, has begun: not this one.
    CurrentGame()->StartTimestamp = 61234;
    // A second server on the same file has its game loop started, and the current game has a start
    // time; neither may move the first server off its starting answer.
    auto Other = Serve(WriteReplay(R, "other.lrf"), SpectatorVerb);
    Other->SetGameLoopStarted();

    auto Before = ChunkInfo(*Server);
    // Before its own game loop starts, nextChunkId is the first playable chunk, 8, chunkId is one
    // past it, 9, and keyFrameId is the first key frame, 3.
    EXPECT_EQ(Before["chunkId"], 9);
    EXPECT_EQ(Before["nextChunkId"], 8);
    EXPECT_EQ(Before["keyFrameId"], 3);
    EXPECT_EQ(Before["endGameChunkId"], 30);

    Server->SetGameLoopStarted();
    auto After = ChunkInfo(*Server);
    // Once the loop has started, the answer jumps to the end, as replay mode's does: chunk 30, key
    // frame 14.
    EXPECT_EQ(After["chunkId"], 30);
    EXPECT_EQ(After["nextChunkId"], 30);
    EXPECT_EQ(After["keyFrameId"], 14);
}

TEST_F(ReplayServerTest, AnswersOverHttpOnLoopback)
{
    const TReplayFile R = GappedReplay();
    auto Server = Serve(WriteReplay(R));
    httplib::Client Client("127.0.0.1", Server->Port());

    auto Version = Client.Get(Base + "version");
    ASSERT_TRUE(Version);
    EXPECT_EQ(Version->status, 200);
    EXPECT_EQ(Version->body, "1.82.0");
    EXPECT_EQ(Version->get_header_value("Content-Type"), "text/plain");

    auto Meta = Client.Get(Base + "getGameMetaData/EUW1/" + std::to_string(R.GameId) + "/1/token");
    ASSERT_TRUE(Meta);
    EXPECT_EQ(nlohmann::json::parse(Meta->body)["gameKey"]["gameId"], R.GameId);

    struct TCase {
        std::string Path;
        int Status;
        int32_t ChunkServed; // -1: the body is not a chunk
    };
    // The id comes only from its own path segment: a query is ignored, and traversal segments are
    // just a malformed id that is searched up to chunk 1. Paths outside the protocol get an empty
    // 200 answer.
    const TCase Cases[] = {
        {Chunk(R, "12"), 200, 12},
        {Chunk(R, "12") + "?x=1&y=../../etc", 200, 12}, // a query does not change the id
        {Chunk(R, ".."), 200, 1},                       // ".." is just a malformed id
        {Base + "getGameDataChunk/../../../etc/passwd", 200, 1},
        {Base + "unknownCommand/1/2/token", 200, -1}, // not the protocol: the empty answer
        {"/", 200, -1},
        {"/index.html", 200, -1},
    };
    for (const auto& Case : Cases) {
        auto Answer = Client.Get(Case.Path);
        ASSERT_TRUE(Answer) << Case.Path;
        EXPECT_EQ(Answer->status, Case.Status) << Case.Path;
        if (Case.ChunkServed >= 0)
            EXPECT_EQ(BlobId('C', Answer->body), Case.ChunkServed) << Case.Path;
        else
            EXPECT_TRUE(Answer->body.empty()) << Case.Path;
    }

    // A URI longer than the server reads, and methods the protocol does not have.
    auto Long = Client.Get(Base + "getGameDataChunk/" + std::string(20000, 'a'));
    ASSERT_TRUE(Long);
    // Only a refusal status is required here; the exact codes are pinned in the hostile tests.
    EXPECT_GE(Long->status, 400);
    auto Post = Client.Post(Chunk(R, "4"), "x", "text/plain");
    ASSERT_TRUE(Post);
    EXPECT_GE(Post->status, 400);
    auto Delete = Client.Delete(Chunk(R, "4"));
    ASSERT_TRUE(Delete);
    EXPECT_GE(Delete->status, 400);

    // The server is still fine afterwards.
    auto Again = Client.Get(Chunk(R, "40"));
    ASSERT_TRUE(Again);
    EXPECT_EQ(BlobId('C', Again->body), 40);
}

TEST_F(ReplayServerTest, ListensOnLoopbackOnly)
{
    auto Server = Serve(WriteReplay(GappedReplay()));
    ifaddrs* List = nullptr;
    ASSERT_EQ(getifaddrs(&List), 0);
    int Tried = 0;
    // Each IPv4 address of the machine outside 127/8 is tried; all of 127/8 is loopback, so those
    // are skipped.
    for (ifaddrs* A = List; A; A = A->ifa_next) {
        if (!A->ifa_addr || A->ifa_addr->sa_family != AF_INET)
            continue;
        char Text[64] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(A->ifa_addr)->sin_addr, Text, sizeof(Text));
        if (std::string(Text).rfind("127.", 0) == 0)
            continue;
        httplib::Client Client(Text, Server->Port());
        // The short time-out keeps the test fast, since a refused or unanswered connection counts
        // as unreachable.
        Client.set_connection_timeout(std::chrono::milliseconds(300));
        EXPECT_FALSE(Client.Get(Base + "version")) << "reachable on " << Text;
        ++Tried;
    }
    freeifaddrs(List);
    // With loopback the only address, nothing was checked, and the test reports itself skipped
    // instead of passed.
    if (Tried == 0)
        GTEST_SKIP() << "no address other than loopback on this machine";
}

TEST_F(ReplayServerTest, TwoServersNeverShareAPort)
{
    const std::string FileA = WriteReplay(GappedReplay(), "a.lrf");
    TReplayFile Other = GappedReplay();
    Other.GameId = 4100000002;
    const std::string FileB = WriteReplay(Other, "b.lrf");

    // Both servers get the same two candidate ports in the same order: A binds the first, and B
    // must log its failure on that port and then take the second.
    const uint16_t Free[2] = {FreePort(), FreePort()};
    TLocalReplayServer A(FileA, ReplayVerb, {Free[0], Free[1]});
    TLocalReplayServer B(FileB, ReplayVerb, {Free[0], Free[1]});
    ASSERT_EQ(A.Port(), Free[0]);
    ASSERT_EQ(B.Port(), Free[1]);
    const auto Lines = Log->Lines();
    EXPECT_TRUE(std::any_of(Lines.begin(), Lines.end(), [&](const std::string& L) {
        return L.find("Failed to start the spectator server on port " + std::to_string(Free[0]) + " (") !=
               std::string::npos;
    }));
    httplib::Client ClientB("127.0.0.1", B.Port());
    // Several requests all answer with B's own game id, so no request to B's port reached A. The
    // game id in the path is 1, so the answer comes from the server's replay, not from the path.
    for (int I = 0; I < 5; ++I) {
        auto Meta = ClientB.Get(Base + "getGameMetaData/EUW1/1/1/token");
        ASSERT_TRUE(Meta);
        EXPECT_EQ(nlohmann::json::parse(Meta->body)["gameKey"]["gameId"], Other.GameId);
    }
}

TEST_F(ReplayServerTest, StaysInactiveWithoutAReplayOrAPort)
{
    TLocalReplayServer Missing((Dir / "missing.lrf").string(), ReplayVerb, {0});
    EXPECT_FALSE(Missing.Active());
    // An inactive server answers CommandGet with status 0, not an HTTP status.
    EXPECT_EQ(Missing.CommandGet(Base + "version").Status, 0);

    // Holding a port here makes the only port offered to NoPort already taken.
    httplib::Server Taken;
    const int Port = Taken.bind_to_any_port("127.0.0.1");
    const std::string File = WriteReplay(GappedReplay());
    {
        TLocalReplayServer NoPort(File, ReplayVerb, {static_cast<uint16_t>(Port)});
        EXPECT_FALSE(NoPort.Active());
        // The replay is opened even though no port could be bound, and it stays open as long as
        // the server object lives.
        EXPECT_TRUE(IsReplayOpen(File));
    }
    EXPECT_FALSE(IsReplayOpen(File)); // released even though it never served
}

TEST_F(ReplayServerTest, RegistryReusesTheRunningServerAndStopReleasesTheReplay)
{
    const std::string File = WriteReplay(GappedReplay());
    const int64_t GameId = 4100000001;
    // Registering a second server for the same game id returns the port of the first one that is
    // running.
    const uint16_t First = RegisterReplayServer(GameId, Serve(File));
    ASSERT_NE(First, 0);
    EXPECT_EQ(RegisterReplayServer(GameId, Serve(File)), First);
    EXPECT_EQ(ReplayServerPort(GameId), First);
    EXPECT_TRUE(IsReplayOpen(File));

    StopReplayServer(GameId);
    EXPECT_FALSE(HasReplayServer(GameId));
    EXPECT_EQ(ReplayServerPort(GameId), 0);
    // Stopping releases the replay file and closes the port, so a new connection to it fails.
    EXPECT_FALSE(IsReplayOpen(File));
    httplib::Client Client("127.0.0.1", First);
    EXPECT_FALSE(Client.Get(Base + "version"));
    StopReplayServer(GameId); // a second stop is harmless
}

TEST_F(ReplayServerTest, StopsPromptlyWithAnIdleKeepAliveConnectionOpen)
{
    auto Server = Serve(WriteReplay(GappedReplay()));
    httplib::Client Client("127.0.0.1", Server->Port());
    Client.set_keep_alive(true);
    ASSERT_TRUE(Client.Get(Base + "version"));
    const auto Start = std::chrono::steady_clock::now();
    // Destroying the server has to return while a keep-alive connection is still open and idle,
    // within the bound below.
    Server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(4));
}

} // namespace
