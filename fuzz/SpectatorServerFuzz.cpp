// Any local program can write any bytes to the spectator server's socket. Each input is sent as
// is over loopback to a server that serves a small replay; the answers are read while it is sent.
// Whatever the bytes: no answer is longer than the largest body the replay holds, no more bytes
// come back than the answers given account for, and the server then still answers a plain
// request correctly and at once. AddressSanitizer watches every byte the server sends.
#include "../tests/RawHttp.h"
#include "Qorva/Replays/ReplayServer.h"
#include "SpectatorFuzzReplay.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace {

constexpr auto Patience = std::chrono::seconds(10);
const std::string Base = "/observer-mode/rest/consumer/";

Qorva::TLocalReplayServer& Server()
{
    static Qorva::TLocalReplayServer Instance(WriteSpectatorFuzzReplay(), Qorva::ReplayVerb, {0});
    if (!Instance.Active())
        std::abort();
    return Instance;
}

// Sends Input while reading what comes back, then reads on until the server closes.
std::string Exchange(std::string_view Input)
{
    RawHttp::TSocket Socket(Server().Port());
    if (!Socket.Connected())
        std::abort();
    ::fcntl(Socket.Handle(), F_SETFL, ::fcntl(Socket.Handle(), F_GETFL) | O_NONBLOCK);
    const auto Deadline = std::chrono::steady_clock::now() + Patience;
    std::string Received;
    bool Writing = true;
    for (;;) {
        if (Writing && Input.empty()) {
            Socket.EndWriting();
            Writing = false;
        }
        pollfd Poll{Socket.Handle(), static_cast<short>(POLLIN | (Writing ? POLLOUT : 0)), 0};
        if (std::chrono::steady_clock::now() > Deadline)
            std::abort(); // the server neither answers nor closes
        if (::poll(&Poll, 1, 1000) < 0 && errno != EINTR)
            std::abort();
        if (Writing && (Poll.revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t N = ::send(Socket.Handle(), Input.data(), Input.size(), MSG_NOSIGNAL);
            if (N > 0)
                Input.remove_prefix(static_cast<size_t>(N));
            else if (N < 0 && errno != EAGAIN)
                Input = {}; // the server closed: what it answered is still to be read
        }
        if (Poll.revents & (POLLIN | POLLERR | POLLHUP)) {
            char Buffer[65536];
            const ssize_t N = ::recv(Socket.Handle(), Buffer, sizeof(Buffer), 0);
            if (N > 0)
                Received.append(Buffer, static_cast<size_t>(N));
            else if (N == 0 || errno != EAGAIN)
                return Received;
        }
    }
}

size_t Count(std::string_view Text, std::string_view What)
{
    size_t N = 0;
    for (size_t At = Text.find(What); At != std::string_view::npos; At = Text.find(What, At + 1))
        ++N;
    return N;
}

void CheckAnswers(std::string_view Received)
{
    // The replay's bodies are letters and JSON: these texts occur only in answer heads.
    constexpr std::string_view Length = "Content-Length: ";
    for (size_t At = Received.find(Length); At != std::string_view::npos; At = Received.find(Length, At + 1))
        if (std::strtoull(std::string(Received.substr(At + Length.size(), 24)).c_str(), nullptr, 10) >
            SpectatorFuzzLargestBody)
            std::abort();
    if (Received.size() > Count(Received, "HTTP/1.1 ") * (SpectatorFuzzLargestBody + 1024))
        std::abort();
}

void CheckStillServing()
{
    RawHttp::TSocket Socket(Server().Port());
    if (!Socket.Send("GET " + Base + "getGameDataChunk/EUW1/7/7/token HTTP/1.1\r\n\r\n"))
        std::abort();
    const auto Answers = RawHttp::ReceiveResponses(Socket, 1, Patience);
    if (Answers.size() != 1 || Answers[0].Status != 200 || Answers[0].Body != SpectatorFuzzChunk(7))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    CheckAnswers(Exchange(std::string_view(reinterpret_cast<const char*>(Data), Size)));
    CheckStillServing();
    return 0;
}
