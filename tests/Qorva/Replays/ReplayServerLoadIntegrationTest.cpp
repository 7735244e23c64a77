// The spectator server under load: many keep-alive connections at once, and chunk requests
// while the recorder is still adding to the same replay. Run under ThreadSanitizer in CI.
#include "Qorva/Classes/Game.h"
#include "Qorva/Replays/LRFReplay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Replays/ReplayServer.h"
#include "SpectatorFixture.h"
#include "TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

using namespace Qorva;
using namespace SpectatorFixture;

namespace {

const std::string Base = "/observer-mode/rest/consumer/";

TEST(ReplayServerLoadTest, ServesThirtyTwoKeepAliveConnectionsAtOnce)
{
    TestSupport::TTempDir Dir;
    TReplayFile R;
    R.Chunks = Range(1, 30);
    R.KeyFrames = Range(1, 14);
    R.ChunkSize = 64 * 1024;
    Write(Dir / "game.lrf", R);
    TLocalReplayServer Server((Dir / "game.lrf").string(), ReplayVerb, {0});
    ASSERT_TRUE(Server.Active());

    // Each connection stays open (keep-alive) for the whole run, as the game's does: a pool
    // with fewer workers than connections leaves the extra ones waiting for an idle one (a
    // keep-alive period, 2 s), and a short listen backlog drops connection attempts, which
    // the client repeats only a second later. Either shows as one very slow request.
    constexpr int Connections = 32;
    constexpr int RequestsEach = 15;
    std::atomic<int> Good{0};
    std::atomic<int64_t> SlowestMs{0};
    std::vector<std::thread> Clients;
    for (int C = 0; C < Connections; ++C)
        Clients.emplace_back([&, C] {
            httplib::Client Client("127.0.0.1", Server.Port());
            Client.set_keep_alive(true);
            for (int I = 0; I < RequestsEach; ++I) {
                const int32_t Id = 1 + (C + I) % 30;
                const auto Start = std::chrono::steady_clock::now();
                auto Answer = Client.Get(Base + "getGameDataChunk/EUW1/1/" + std::to_string(Id) + "/token");
                const int64_t Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - Start)
                                       .count();
                int64_t Seen = SlowestMs.load();
                while (Ms > Seen && !SlowestMs.compare_exchange_weak(Seen, Ms)) {
                }
                if (Answer && Answer->status == 200 && BlobId('C', Answer->body) == Id)
                    ++Good;
            }
        });
    for (auto& T : Clients)
        T.join();
    EXPECT_EQ(Good.load(), Connections * RequestsEach);
    EXPECT_LT(SlowestMs.load(), 900 * TestSupport::TimeScale());
}

TEST(ReplayServerLoadTest, ServesWholeChunksWhileTheReplayIsBeingRecorded)
{
    TestSupport::TTempDir Dir;
    const std::string File = (Dir / "recording.lrf").string();
    constexpr int32_t ChunkCount = 40;
    constexpr size_t ChunkSize = 8 * 1024;

    // The recorder's side: a new file at level 3, shared through the provider with the server.
    TReplayLease Writer(File, TReplayAccess::Write, true);
    auto* Lrf = dynamic_cast<TLRFReplay*>(Writer.Get());
    ASSERT_NE(Lrf, nullptr);
    {
        std::lock_guard Lock(Lrf->WriteSection);
        Lrf->GameId = 4100000077;
        Lrf->SpectatorKey = "liveKey";
        Lrf->Server = "euw";
        Lrf->EndStartupChunkId = 2;
        Lrf->StartGameChunkId = 3;
    }
    Lrf->AddObserverVersion("1.82.0");
    Lrf->AddSpectatorMetaData({{"gameKey", {{"gameId", 4100000077}, {"platformId", "EUW1"}}},
                               {"chunkTimeInterval", 30000},
                               {"keyFrameTimeInterval", 60000}});
    TLocalReplayServer Server(File, SpectatorVerb, {0});
    ASSERT_TRUE(Server.Active());
    ASSERT_EQ(Server.Replay(), Writer.Get());

    std::atomic<bool> Done{false};
    std::thread Recorder([&] {
        for (int32_t Id = 1; Id <= ChunkCount; ++Id) {
            Lrf->AddChunk(Id, BlobBytes('C', Id, ChunkSize + static_cast<size_t>(Id)));
            if (Id % 2 == 1)
                Lrf->AddKeyFrame(Id / 2 + 1, BlobBytes('K', Id / 2 + 1, 500));
        }
        Done = true;
    });

    std::atomic<int> Served{0}, NotFound{0}, Bad{0};
    std::vector<std::thread> Clients;
    for (int C = 0; C < 12; ++C)
        Clients.emplace_back([&, C] {
            httplib::Client Client("127.0.0.1", Server.Port());
            Client.set_keep_alive(true);
            std::mt19937 Random(static_cast<uint32_t>(C));
            for (int Round = 0; !Done.load() || Round < 20; ++Round) {
                const int32_t Id = static_cast<int32_t>(Random() % (ChunkCount + 5));
                const bool KeyFrame = Round % 4 == 3;
                const bool Info = Round % 7 == 6;
                const std::string Path = Info ? "getLastChunkInfo/EUW1/1/0/token"
                                         : KeyFrame
                                             ? "getKeyFrame/EUW1/1/" + std::to_string(Id / 2) + "/token"
                                             : "getGameDataChunk/EUW1/1/" + std::to_string(Id) + "/token";
                auto Answer = Client.Get(Base + Path);
                if (!Answer) // a connection lost to the load of a sanitizer run: ask once more
                    Answer = Client.Get(Base + Path);
                if (!Answer) {
                    ++Bad;
                    continue;
                }
                if (Answer->status == 404) {
                    ++NotFound;
                } else if (Answer->status != 200) {
                    ++Bad;
                } else if (Info) {
                    const auto Doc = nlohmann::json::parse(Answer->body, nullptr, false);
                    Doc.is_object() && Doc["endGameChunkId"].is_number() ? ++Served : ++Bad;
                } else {
                    // Whole and of one blob: the id it claims and the pattern of that id.
                    const int32_t Got = BlobId(KeyFrame ? 'K' : 'C', Answer->body);
                    Got > 0 ? ++Served : ++Bad;
                }
            }
        });
    Recorder.join();
    for (auto& T : Clients)
        T.join();
    EXPECT_EQ(Bad.load(), 0);
    EXPECT_GT(Served.load(), 200);

    // Once recorded, every chunk is there and whole.
    httplib::Client Client("127.0.0.1", Server.Port());
    for (int32_t Id = 1; Id <= ChunkCount; ++Id) {
        auto Answer = Client.Get(Base + "getGameDataChunk/EUW1/1/" + std::to_string(Id) + "/token");
        ASSERT_TRUE(Answer);
        EXPECT_EQ(Answer->body, BlobBytes('C', Id, ChunkSize + static_cast<size_t>(Id)));
    }
}

} // namespace
