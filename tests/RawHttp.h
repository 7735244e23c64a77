#pragma once
// HTTP over a plain loopback socket, byte for byte: for requests no well-behaved client sends
// (pipelined, cut short, trickled, oversized) and for reading answers exactly as they arrive.
// Header-only and free of GoogleTest, so the fuzz targets use it too.
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace RawHttp {

// A connected socket to 127.0.0.1:Port, closed with the object.
class TSocket {
  public:
    explicit TSocket(uint16_t Port) : FSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(Port);
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FSocket >= 0 && ::connect(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0) {
            ::close(FSocket);
            FSocket = -1;
        }
    }
    ~TSocket() { Close(); }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    TSocket(TSocket&& Other) noexcept : FSocket(Other.FSocket) { Other.FSocket = -1; }

    bool Connected() const { return FSocket >= 0; }
    int Handle() const { return FSocket; }
    void Close()
    {
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
    }
    // No more requests: the server sees the end of the stream.
    void EndWriting() const { ::shutdown(FSocket, SHUT_WR); }

    bool Send(std::string_view Bytes) const
    {
        while (!Bytes.empty()) {
            const ssize_t N = ::send(FSocket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
            if (N <= 0)
                return false;
            Bytes.remove_prefix(static_cast<size_t>(N));
        }
        return true;
    }

    // Up to Max bytes that arrive within Timeout; empty when none came or the peer closed.
    std::string Receive(std::chrono::milliseconds Timeout, size_t Max = 1 << 16) const
    {
        pollfd Poll{FSocket, POLLIN, 0};
        if (::poll(&Poll, 1, static_cast<int>(Timeout.count())) <= 0)
            return {};
        std::string Bytes(Max, '\0');
        const ssize_t N = ::recv(FSocket, Bytes.data(), Max, 0);
        Bytes.resize(N > 0 ? static_cast<size_t>(N) : 0);
        return Bytes;
    }

    // Everything that arrives until the peer closes or Timeout passes.
    std::string ReceiveAll(std::chrono::milliseconds Timeout, size_t Max = 64 << 20) const
    {
        const auto Deadline = std::chrono::steady_clock::now() + Timeout;
        std::string All;
        while (All.size() < Max) {
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                Deadline - std::chrono::steady_clock::now());
            if (Left.count() <= 0)
                break;
            const std::string Part = Receive(Left);
            if (Part.empty())
                break;
            All += Part;
        }
        return All;
    }

    // True when the peer has closed the connection within Timeout.
    bool ClosedByPeer(std::chrono::milliseconds Timeout) const
    {
        const auto Deadline = std::chrono::steady_clock::now() + Timeout;
        char Byte;
        for (;;) {
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                Deadline - std::chrono::steady_clock::now());
            pollfd Poll{FSocket, POLLIN, 0};
            if (Left.count() <= 0 || ::poll(&Poll, 1, static_cast<int>(Left.count())) <= 0)
                return false;
            const ssize_t N = ::recv(FSocket, &Byte, 1, MSG_DONTWAIT);
            if (N <= 0)
                return true;
        }
    }

  private:
    int FSocket;
};

struct TResponse {
    int Status = 0;
    std::map<std::string, std::string> Headers; // names in lower case
    std::string Body;
    bool HasLength = false; // the body was framed by Content-Length
    std::string Header(const std::string& Name) const
    {
        auto It = Headers.find(Name);
        return It == Headers.end() ? std::string() : It->second;
    }
};

// The answers in Bytes, in order. A body is framed by Content-Length, or runs to the end of
// Bytes when there is none. An answer cut short ends the list; Complete tells whether Bytes
// held nothing else.
inline std::vector<TResponse> ParseResponses(std::string_view Bytes, bool* Complete = nullptr)
{
    std::vector<TResponse> Responses;
    if (Complete)
        *Complete = false;
    while (!Bytes.empty()) {
        const size_t HeadEnd = Bytes.find("\r\n\r\n");
        if (HeadEnd == std::string_view::npos || Bytes.substr(0, 9) != "HTTP/1.1 ")
            return Responses;
        TResponse R;
        const std::string_view Head = Bytes.substr(0, HeadEnd);
        R.Status = std::atoi(std::string(Head.substr(9, 3)).c_str());
        size_t Line = Head.find("\r\n");
        while (Line != std::string_view::npos) {
            const size_t Next = Head.find("\r\n", Line + 2);
            const std::string_view Field = Head.substr(
                Line + 2, Next == std::string_view::npos ? std::string_view::npos : Next - Line - 2);
            const size_t Colon = Field.find(':');
            if (Colon != std::string_view::npos) {
                std::string Name(Field.substr(0, Colon));
                for (char& C : Name)
                    C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
                std::string_view Value = Field.substr(Colon + 1);
                while (!Value.empty() && Value.front() == ' ')
                    Value.remove_prefix(1);
                R.Headers[Name] = std::string(Value);
            }
            Line = Next;
        }
        Bytes.remove_prefix(HeadEnd + 4);
        if (R.Headers.count("content-length")) {
            R.HasLength = true;
            const unsigned long long Length = std::strtoull(R.Headers["content-length"].c_str(), nullptr, 10);
            if (Length > Bytes.size())
                return Responses;
            R.Body = std::string(Bytes.substr(0, Length));
            Bytes.remove_prefix(Length);
        } else {
            R.Body = std::string(Bytes);
            Bytes = {};
        }
        Responses.push_back(std::move(R));
    }
    if (Complete)
        *Complete = true;
    return Responses;
}

// Reads from Socket until Count whole answers have arrived, the peer closed or Timeout passed.
inline std::vector<TResponse> ReceiveResponses(const TSocket& Socket, size_t Count,
                                               std::chrono::milliseconds Timeout)
{
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    std::string Bytes;
    for (;;) {
        bool Complete = false;
        std::vector<TResponse> Responses = ParseResponses(Bytes, &Complete);
        // An answer without a length runs to the close: it is whole only once that came.
        if (Complete && Responses.size() >= Count && (Responses.empty() || Responses.back().HasLength))
            return Responses;
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        const std::string Part = Left.count() > 0 ? Socket.Receive(Left) : std::string();
        if (Part.empty())
            return Responses;
        Bytes += Part;
    }
}

} // namespace RawHttp
