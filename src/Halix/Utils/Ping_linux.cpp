#include "Halix/Utils/Ping.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Halix {

namespace {

using TClock = std::chrono::steady_clock;

// How long one wait in poll() lasts at most, so that a stop request is seen quickly.
constexpr int32_t StopSliceMs = 100;

class TSocket {
  public:
    explicit TSocket(int Fd) : FFd(Fd) {}
    ~TSocket()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return FFd; }

  private:
    int FFd;
};

uint16_t Checksum(const uint8_t* Data, size_t Size)
{
    uint32_t Sum = 0;
    for (size_t I = 0; I + 1 < Size; I += 2)
        Sum += static_cast<uint32_t>(Data[I] << 8 | Data[I + 1]);
    if (Size % 2 == 1)
        Sum += static_cast<uint32_t>(Data[Size - 1] << 8);
    while (Sum >> 16)
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    return static_cast<uint16_t>(~Sum);
}

std::optional<in_addr> Resolve(const std::string& Host, std::string& Error)
{
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_DGRAM;
    addrinfo* List = nullptr;
    const int Status = ::getaddrinfo(Host.c_str(), nullptr, &Hints, &List);
    if (Status != 0 || !List) {
        Error = "Cannot resolve " + Host + ": " + ::gai_strerror(Status);
        return std::nullopt;
    }
    in_addr Address = reinterpret_cast<sockaddr_in*>(List->ai_addr)->sin_addr;
    ::freeaddrinfo(List);
    return Address;
}

// The ICMP part of a received packet: a raw socket hands over the IP header too.
std::optional<std::pair<const uint8_t*, size_t>> IcmpPart(const uint8_t* Data, size_t Size, bool Raw)
{
    if (!Raw)
        return std::make_pair(Data, Size);
    if (Size < 20)
        return std::nullopt;
    const size_t HeaderLength = static_cast<size_t>(Data[0] & 0x0F) * 4;
    if (HeaderLength < 20 || HeaderLength > Size)
        return std::nullopt;
    return std::make_pair(Data + HeaderLength, Size - HeaderLength);
}

} // namespace

TPingResult Ping(const std::string& Host, int32_t Count, int32_t TimeoutMs, const std::function<bool()>& Stop)
{
    TPingResult Result;
    const auto Address = Resolve(Host, Result.Error);
    if (!Address)
        return Result;
    bool Raw = false;
    int Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (Fd < 0) {
        Fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        Raw = true;
    }
    if (Fd < 0) {
        Result.Error = std::string("Cannot open an ICMP socket: ") + std::strerror(errno);
        return Result;
    }
    TSocket Socket(Fd);
    sockaddr_in Target{};
    Target.sin_family = AF_INET;
    Target.sin_addr = *Address;
    // The unprivileged socket puts its own identifier into the requests and filters the answers;
    // a raw socket sees every ICMP packet of the machine, so answers are matched by our own.
    const uint16_t Identifier = static_cast<uint16_t>(::getpid() & 0xFFFF);
    int64_t TotalUs = 0;
    for (int32_t Sequence = 1; Sequence <= Count; ++Sequence) {
        if (Stop && Stop())
            break;
        std::array<uint8_t, 16> Request{};
        Request[0] = ICMP_ECHO;
        Request[4] = static_cast<uint8_t>(Identifier >> 8);
        Request[5] = static_cast<uint8_t>(Identifier & 0xFF);
        Request[6] = static_cast<uint8_t>(Sequence >> 8);
        Request[7] = static_cast<uint8_t>(Sequence & 0xFF);
        const uint16_t Sum = Checksum(Request.data(), Request.size());
        Request[2] = static_cast<uint8_t>(Sum >> 8);
        Request[3] = static_cast<uint8_t>(Sum & 0xFF);
        const auto Sent = TClock::now();
        if (::sendto(Socket.Fd(), Request.data(), Request.size(), 0,
                     reinterpret_cast<const sockaddr*>(&Target), sizeof Target) < 0) {
            Result.Error = std::string("Cannot send to ") + Host + ": " + std::strerror(errno);
            continue;
        }
        ++Result.Sent;
        const auto Deadline = Sent + std::chrono::milliseconds(TimeoutMs);
        bool Answered = false;
        while (!Answered) {
            const auto Left =
                std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
            if (Left <= 0 || (Stop && Stop()))
                break;
            pollfd Wait{Socket.Fd(), POLLIN, 0};
            const int Ready = ::poll(&Wait, 1, static_cast<int>(std::min<int64_t>(Left, StopSliceMs)));
            if (Ready <= 0)
                continue;
            std::array<uint8_t, 1500> Buffer{};
            sockaddr_in From{};
            socklen_t FromSize = sizeof From;
            const ssize_t Size = ::recvfrom(Socket.Fd(), Buffer.data(), Buffer.size(), 0,
                                            reinterpret_cast<sockaddr*>(&From), &FromSize);
            if (Size <= 0 || From.sin_addr.s_addr != Address->s_addr)
                continue;
            const auto Icmp = IcmpPart(Buffer.data(), static_cast<size_t>(Size), Raw);
            if (!Icmp || Icmp->second < 8)
                continue;
            const uint8_t* Reply = Icmp->first;
            const auto ReplySequence = static_cast<uint16_t>(Reply[6] << 8 | Reply[7]);
            const auto ReplyIdentifier = static_cast<uint16_t>(Reply[4] << 8 | Reply[5]);
            if (Reply[0] != ICMP_ECHOREPLY || ReplySequence != Sequence ||
                (Raw && ReplyIdentifier != Identifier))
                continue;
            Answered = true;
            TotalUs += std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - Sent).count();
            ++Result.Answered;
        }
    }
    if (Result.Answered > 0)
        Result.AverageMs = static_cast<int32_t>((TotalUs / Result.Answered + 500) / 1000);
    return Result;
}

} // namespace Halix
