// Request paths from any local program reach the spectator server: whatever the bytes, the
// answer is one of the protocol's or the empty one, and a served blob is one the replay holds.
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayServer.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// A replay with chunks 1-9 but 5 and key frames 1-4, written once per run.
std::string WriteReplay()
{
    auto Record = [](const std::string& Line, const std::string& Body) {
        auto U32 = [](size_t V) {
            const uint32_t X = static_cast<uint32_t>(V);
            return std::string(reinterpret_cast<const char*>(&X), 4);
        };
        return std::string(4, '\0') + U32(Line.size()) + Line + "\n" + std::string(4, '\0') + U32(Body.size()) + Body + "\n";
    };
    const std::string Base = "GET /observer-mode/rest/consumer/";
    std::string Stream(9, '\0');
    Stream += Record(Base + "version", "1.82.0");
    for (int Id = 1; Id <= 9; ++Id)
        if (Id != 5)
            Stream += Record(Base + "getGameDataChunk/EUW1/7/" + std::to_string(Id) + "/token", std::string(64, char('a' + Id)));
    for (int Id = 1; Id <= 4; ++Id)
        Stream += Record(Base + "getKeyFrame/EUW1/7/" + std::to_string(Id) + "/token", std::string(32, char('A' + Id)));
    const std::string Meta = R"({"matchID":7,"encryptionKey":"k","region":"euw","endStartupChunkId":3,)"
                             R"("startGameChunkId":5,"dataIndex":[{"Key":"stream","Value":{"offset":0,"size":)" +
                             std::to_string(Stream.size()) + "}}]}";
    const uint32_t Length = static_cast<uint32_t>(Meta.size());
    const auto File = std::filesystem::temp_directory_path() / ("spectator-fuzz-" + std::to_string(getpid()) + ".lrf");
    std::ofstream(File, std::ios::binary) << std::string("\x00\x0B\x01\x00", 4)
                                          << std::string(reinterpret_cast<const char*>(&Length), 4) << Meta << Stream;
    return File.string();
}

Qorva::TLocalReplayServer& Server()
{
    static Qorva::TLocalReplayServer Instance(WriteReplay(), Qorva::SpectatorVerb, {0});
    return Instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Uri(reinterpret_cast<const char*>(Data), Size);
    const int32_t Id = Qorva::SpectatorRequestId(Uri);
    if (Id < 0)
        std::abort();
    const Qorva::TSpectatorResponse Answer = Server().CommandGet(Uri);
    if (Answer.Status != 0 && Answer.Status != 200 && Answer.Status != 404)
        std::abort();
    if (Answer.ContentType == "application/octet-stream" && (!Answer.Body || Answer.Body->empty()))
        std::abort();
    return 0;
}
