#include "Halix/Utils/HttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <httplib.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Halix {

namespace {

using TClock = std::chrono::steady_clock;

constexpr int ListenBacklog = 128;
// Room for a whole chunk (at most 1 MiB) and then some: an answer goes to the kernel in one call
// instead of in pieces as the client drains the buffer.
constexpr int SendBufferBytes = 4 << 20;
// The library answers a request line longer than this with 414 itself.
constexpr size_t MaxRequestLineBytes = 8192;
// Before a connection that was refused is closed, what the peer still sends is read and dropped
// for a moment, so that it sees the answer instead of a reset.
constexpr size_t LingerBytes = 1 << 20;
constexpr auto LingerTime = std::chrono::milliseconds(200);

std::string ErrorText(int Error)
{
    return std::system_category().message(Error);
}

// The listening socket is made here rather than by the library's listen(), for two reasons:
// accepting is ours (see TImpl), and the library would set SO_REUSEPORT, which lets a second
// server bind a port that is already listening and then share its connections: two servers
// would answer each other's clients. SO_REUSEADDR only skips the TIME_WAIT of a previous run.
// Returns the socket and the port it got (Port 0: any free one), or -1 with Error set.
int OpenLoopbackListener(uint16_t Port, uint16_t& Bound, std::string& Error)
{
    const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) {
        Error = ErrorText(errno);
        return -1;
    }
    const int Yes = 1;
    ::setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &Yes, sizeof(Yes));
    ::setsockopt(Socket, SOL_SOCKET, SO_SNDBUF, &SendBufferBytes, sizeof(SendBufferBytes));
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof(Address);
    if (::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
        ::listen(Socket, ListenBacklog) != 0 ||
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
        Error = ErrorText(errno);
        ::close(Socket);
        return -1;
    }
    Bound = ntohs(Address.sin_port);
    return Socket;
}

// Waits until Socket is ready for Events (or has failed) or Deadline has passed.
bool WaitFor(int Socket, short Events, TClock::time_point Deadline)
{
    for (;;) {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now()).count();
        if (Left <= 0)
            return false;
        pollfd Poll{Socket, Events, 0};
        const int Ready = ::poll(&Poll, 1, static_cast<int>(std::min<long long>(Left, 60000)));
        if (Ready > 0)
            return true;
        if (Ready < 0 && errno != EINTR)
            return false;
    }
}

// Answers the library would not give with a close: the request could not be made sense of or
// was refused, and whatever follows it on the connection cannot be trusted to be a request.
bool EndsConnection(int Status)
{
    return Status == 400 || Status == 405 || Status == 408 || Status == 413 || Status == 414 ||
           Status == 417 || Status == 431 || Status >= 500;
}

// The library's server, used for what it does well: parsing a request head, routing it and
// writing the answer. Accepting, reading and the lifetime of connections are ours.
class THttpLib : public httplib::Server {
  public:
    using httplib::Server::process_request;
    // The library stops writing answers once its listening socket is gone; it has to see ours.
    void SetListening(int Socket) { svr_sock_ = Socket; }
};

} // namespace

// ---- Byte ranges ----

THttpByteRange HttpByteRange(std::string_view Header, size_t Size)
{
    constexpr std::string_view Unit = "bytes=";
    THttpByteRange Whole{THttpByteRange::Whole, 0, Size};
    if (Header.substr(0, Unit.size()) != Unit)
        return Whole;
    Header.remove_prefix(Unit.size());
    // A number of up to 19 digits; more saturate (they lie past any body anyway).
    auto Number = [](std::string_view Text, size_t& Value) {
        if (Text.empty())
            return false;
        Value = 0;
        for (const char C : Text) {
            if (C < '0' || C > '9')
                return false;
            Value = Value > (SIZE_MAX - 9) / 10 ? SIZE_MAX : Value * 10 + static_cast<size_t>(C - '0');
        }
        return true;
    };
    std::vector<THttpByteRange> Ranges;
    while (!Header.empty()) {
        const size_t Comma = Header.find(',');
        std::string_view RangeText = Header.substr(0, Comma);
        Header = Comma == std::string_view::npos ? std::string_view() : Header.substr(Comma + 1);
        while (!RangeText.empty() && (RangeText.front() == ' ' || RangeText.front() == '\t'))
            RangeText.remove_prefix(1);
        const size_t Dash = RangeText.find('-');
        if (Dash == std::string_view::npos)
            return Whole; // not a range this server knows: ignored, as a server may
        const std::string_view First = RangeText.substr(0, Dash), Last = RangeText.substr(Dash + 1);
        size_t From = 0, To = 0;
        THttpByteRange Range{THttpByteRange::Unsatisfiable, 0, 0};
        if (First.empty() && Last.empty()) {
            Range = Whole;
        } else if (First.empty()) { // the last N bytes
            if (!Number(Last, To))
                return Whole;
            if (To > 0 && Size > 0)
                Range = {THttpByteRange::Partial, Size - std::min(To, Size), std::min(To, Size)};
        } else {
            if (!Number(First, From) || (!Last.empty() && (!Number(Last, To) || To < From)))
                return Whole;
            if (From < Size) {
                const size_t End = Last.empty() ? Size - 1 : std::min(To, Size - 1);
                Range = {THttpByteRange::Partial, From, End - From + 1};
            }
        }
        Ranges.push_back(Range);
    }
    if (Ranges.empty())
        return Whole;
    if (Ranges.size() == 1)
        return Ranges.front();
    // Several ranges are answered with the whole body (a server may ignore a range), unless
    // none of them lies within it.
    const bool Any = std::any_of(Ranges.begin(), Ranges.end(), [](const THttpByteRange& R) {
        return R.Kind != THttpByteRange::Unsatisfiable;
    });
    return Any ? Whole : THttpByteRange{THttpByteRange::Unsatisfiable, 0, 0};
}

// ---- Connections ----

namespace {

// One connection's socket as the library's stream. A request's head is read whole into the
// buffer first, within the limits and time-outs; the library then parses it from there and can
// never read past it: the bytes of the next (pipelined) request stay for the next round.
class TConnection final : public httplib::Stream {
  public:
    enum class THead { Ready, Closed, TimedOut, TooLong, TooLarge };

    TConnection(int Socket, const THttpServerLimits& Limits)
        : FSocket(Socket), FLimits(Limits), FBuffer(Limits.MaxRequestBytes, '\0')
    {
    }

    // Reads the next request's head. Closed: the peer closed or went quiet (or the server
    // stopped) before a request began.
    THead NextHead()
    {
        // What the previous request left is the start of this one.
        FBuffer.erase(0, FHeadEnd);
        FBuffer.resize(FLimits.MaxRequestBytes, '\0');
        FEnd -= FHeadEnd;
        FPos = FHeadEnd = 0;
        FCloseAfter = false;

        if (FEnd == 0 && Receive(TClock::now() + FLimits.IdleTimeout) != TReceived::Data)
            return THead::Closed;
        const auto Deadline = TClock::now() + FLimits.RequestTimeout;
        size_t Searched = 0;
        for (;;) {
            const std::string_view Data(FBuffer.data(), FEnd);
            const size_t End = Data.find("\r\n\r\n", Searched);
            if (End != std::string_view::npos) {
                FHeadEnd = End + 4;
                const auto Lines =
                    std::count(Data.begin(), Data.begin() + static_cast<ptrdiff_t>(FHeadEnd), '\n');
                return static_cast<size_t>(Lines) > FLimits.MaxRequestLines ? THead::TooLarge : THead::Ready;
            }
            Searched = FEnd >= 3 ? FEnd - 3 : 0;
            if (FEnd == FBuffer.size()) {
                // No line end at all (npos) is a request line too long as well.
                const size_t LineEnd = Data.find('\n');
                return LineEnd > MaxRequestLineBytes ? THead::TooLong : THead::TooLarge;
            }
            switch (Receive(Deadline)) {
            case TReceived::Data:
                break;
            case TReceived::TimedOut:
                return THead::TimedOut;
            case TReceived::Closed:
                // A head cut short is still handed on: the library answers what it makes of it.
                FHeadEnd = FEnd;
                return THead::Ready;
            }
        }
    }

    // An answer of our own, for heads that never reach the library.
    void Refuse(int Status, const char* Reason)
    {
        const std::string Text = "HTTP/1.1 " + std::to_string(Status) + " " + Reason +
                                 "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        FAnswerDeadline = TClock::now() + FLimits.AnswerTimeout;
        for (size_t Sent = 0; Sent < Text.size();) {
            const ssize_t N = write(Text.data() + Sent, Text.size() - Sent);
            if (N <= 0)
                return;
            Sent += static_cast<size_t>(N);
        }
    }

    void BeginAnswer() { FAnswerDeadline = TClock::now() + FLimits.AnswerTimeout; }
    void CloseAfterAnswer() { FCloseAfter = true; }
    bool ClosesAfterAnswer() const { return FCloseAfter; }

    // Before a refused connection is closed: the answer is sent, what the peer still sends is
    // dropped for a moment.
    void Linger()
    {
        ::shutdown(FSocket, SHUT_WR);
        const auto Deadline = TClock::now() + LingerTime;
        size_t Dropped = 0;
        char Sink[16384];
        while (Dropped < LingerBytes && WaitFor(FSocket, POLLIN, Deadline)) {
            const ssize_t N = ::recv(FSocket, Sink, sizeof(Sink), MSG_DONTWAIT);
            if (N <= 0 && !(N < 0 && (errno == EINTR || errno == EAGAIN)))
                break;
            Dropped += N > 0 ? static_cast<size_t>(N) : 0;
        }
    }

    // ---- httplib::Stream: the library reads the head from the buffer and writes answers ----

    bool is_readable() const override { return FPos < FHeadEnd; }
    bool is_writable() const override { return WaitFor(FSocket, POLLOUT, FAnswerDeadline); }

    ssize_t read(char* Ptr, size_t Size) override
    {
        const size_t N = std::min(Size, FHeadEnd - FPos);
        std::memcpy(Ptr, FBuffer.data() + FPos, N);
        FPos += N;
        return static_cast<ssize_t>(N);
    }

    ssize_t write(const char* Ptr, size_t Size) override
    {
        for (;;) {
            const ssize_t N = ::send(FSocket, Ptr, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (N >= 0)
                return N;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(FSocket, POLLOUT, FAnswerDeadline))
                return -1;
        }
    }

    void get_remote_ip_and_port(std::string& Ip, int& Port) const override
    {
        Address(::getpeername, Ip, Port);
    }
    void get_local_ip_and_port(std::string& Ip, int& Port) const override
    {
        Address(::getsockname, Ip, Port);
    }

    // The library answers 500 to a descriptor past FD_SETSIZE, because its own streams wait with
    // select(). This one polls, so it has no such limit to report.
    socket_t socket() const override { return INVALID_SOCKET; }

  private:
    enum class TReceived { Data, Closed, TimedOut };

    TReceived Receive(TClock::time_point Deadline)
    {
        for (;;) {
            if (!WaitFor(FSocket, POLLIN, Deadline))
                return TReceived::TimedOut;
            const ssize_t N = ::recv(FSocket, FBuffer.data() + FEnd, FBuffer.size() - FEnd, MSG_DONTWAIT);
            if (N > 0) {
                FEnd += static_cast<size_t>(N);
                return TReceived::Data;
            }
            if (N == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                return TReceived::Closed;
        }
    }

    template <typename TGetName> void Address(TGetName GetName, std::string& Ip, int& Port) const
    {
        sockaddr_in Address{};
        socklen_t Length = sizeof(Address);
        char Text[INET_ADDRSTRLEN] = {};
        if (GetName(FSocket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0 &&
            inet_ntop(AF_INET, &Address.sin_addr, Text, sizeof(Text))) {
            Ip = Text;
            Port = ntohs(Address.sin_port);
        }
    }

    const int FSocket;
    const THttpServerLimits& FLimits;
    std::string FBuffer; // received bytes: [0, FEnd); the current head: [0, FHeadEnd)
    size_t FEnd = 0;
    size_t FHeadEnd = 0;
    size_t FPos = 0; // what the library has read of the head
    TClock::time_point FAnswerDeadline = TClock::now();
    bool FCloseAfter = false;
};

// The connection served on this thread, for the library's callbacks.
thread_local TConnection* GConnection = nullptr;

} // namespace

// ---- The server ----

struct TLocalHttpServer::TImpl {
    // A connection a worker serves, as the other threads see it.
    struct TEntry {
        int Socket;
        bool Answering; // false: waiting for (the rest of) a request
        TClock::time_point Since;
        bool Evicted = false; // shut down for a new connection, not yet ended by its worker
    };

    TImpl(THandler Handler, THttpServerLimits Limits) : FHandler(std::move(Handler)), FLimits(Limits) {}

    THandler FHandler;
    THttpServerLimits FLimits;
    THttpLib FHttp;
    int FListening = -1;
    std::thread FAcceptor;

    // Guards everything below: the accepted connections waiting for a worker, the workers and
    // the connections being served.
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false;
    std::deque<int> FWaiting;
    std::vector<std::thread> FWorkers;
    size_t FIdle = 0;
    std::list<TEntry> FServed;

    void Accept();
    void Hand(int Socket);
    void Work();
    void Serve(int Socket);
    void Answer(const httplib::Request& Request, httplib::Response& Response) const;
    void SetStage(std::list<TEntry>::iterator Entry, bool Answering);
    void EvictStalled();
};

void TLocalHttpServer::TImpl::Accept()
{
    for (;;) {
        const int Socket = ::accept4(FListening, nullptr, nullptr, SOCK_CLOEXEC);
        if (Socket >= 0) {
            const int Yes = 1;
            ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &Yes, sizeof(Yes));
            Hand(Socket);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        {
            std::lock_guard Lock(FLock);
            if (FStopping)
                return;
        }
        // Out of descriptors (or memory): connections wait in the backlog meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A new connection gets an idle worker, a new one, or, when all are taken, the worker of the
// connection that has stalled the longest.
void TLocalHttpServer::TImpl::Hand(int Socket)
{
    std::unique_lock Lock(FLock);
    if (FStopping || FWaiting.size() >= FLimits.Waiting) {
        Lock.unlock();
        ::close(Socket);
        return;
    }
    FWaiting.push_back(Socket);
    if (FIdle >= FWaiting.size()) {
        FWake.notify_one();
    } else if (FWorkers.size() < FLimits.Workers) {
        FWorkers.emplace_back([this] { Work(); });
    } else {
        Lock.unlock();
        EvictStalled();
    }
}

void TLocalHttpServer::TImpl::Work()
{
    std::unique_lock Lock(FLock);
    for (;;) {
        ++FIdle;
        FWake.wait(Lock, [this] { return FStopping || !FWaiting.empty(); });
        --FIdle;
        if (FWaiting.empty())
            return; // stopping
        const int Socket = FWaiting.front();
        FWaiting.pop_front();
        Lock.unlock();
        Serve(Socket);
        Lock.lock();
    }
}

void TLocalHttpServer::TImpl::SetStage(std::list<TEntry>::iterator Entry, bool Answering)
{
    std::lock_guard Lock(FLock);
    Entry->Answering = Answering;
    Entry->Since = TClock::now();
}

void TLocalHttpServer::TImpl::EvictStalled()
{
    std::lock_guard Lock(FLock);
    const auto Now = TClock::now();
    auto Oldest = FServed.end();
    for (auto It = FServed.begin(); It != FServed.end(); ++It) {
        const bool Stalled = !It->Answering || Now - It->Since > FLimits.SlowAnswer;
        if (Stalled && !It->Evicted && (Oldest == FServed.end() || It->Since < Oldest->Since))
            Oldest = It;
    }
    // Its worker sees the connection end and takes the next one. The socket stays open until
    // that worker has removed the entry, so this cannot reach a reused descriptor.
    if (Oldest != FServed.end()) {
        Oldest->Evicted = true;
        ::shutdown(Oldest->Socket, SHUT_RDWR);
    }
}

void TLocalHttpServer::TImpl::Serve(int Socket)
{
    std::list<TEntry>::iterator Entry;
    {
        std::lock_guard Lock(FLock);
        if (FStopping) {
            ::close(Socket);
            return;
        }
        Entry = FServed.insert(FServed.end(), TEntry{Socket, false, TClock::now()});
    }
    TConnection Connection(Socket, FLimits);
    GConnection = &Connection;
    bool Refused = false;
    for (;;) {
        const TConnection::THead Head = Connection.NextHead();
        if (Head == TConnection::THead::Closed)
            break;
        if (Head != TConnection::THead::Ready) {
            if (Head == TConnection::THead::TimedOut)
                Connection.Refuse(408, "Request Timeout");
            else if (Head == TConnection::THead::TooLong)
                Connection.Refuse(414, "URI Too Long");
            else
                Connection.Refuse(431, "Request Header Fields Too Large");
            Refused = true;
            break;
        }
        bool Closed = false;
        const bool Written = FHttp.process_request(Connection, false, Closed, [&](httplib::Request& Request) {
            // Ranges are checked against the body by Answer; the library must not apply them.
            Request.ranges.clear();
            Connection.BeginAnswer();
            SetStage(Entry, true);
        });
        SetStage(Entry, false);
        if (!Written || Closed)
            break;
        if (Connection.ClosesAfterAnswer()) {
            Refused = true;
            break;
        }
    }
    GConnection = nullptr;
    bool Stopping = false;
    {
        std::lock_guard Lock(FLock);
        FServed.erase(Entry);
        Stopping = FStopping;
    }
    if (Refused && !Stopping)
        Connection.Linger();
    ::shutdown(Socket, SHUT_RDWR);
    ::close(Socket);
}

void TLocalHttpServer::TImpl::Answer(const httplib::Request& Request, httplib::Response& Response) const
{
    const THttpAnswer Answer = FHandler(Request.path);
    if (Answer.Status == 0)
        return;
    Response.status = Answer.Status;
    std::shared_ptr<const std::string> Body = Answer.Body;
    const size_t Size = Body ? Body->size() : 0;
    size_t Begin = 0, Length = Size;
    if (Answer.Status == 200 && Request.has_header("Range")) {
        const THttpByteRange Range = HttpByteRange(Request.get_header_value("Range"), Size);
        if (Range.Kind == THttpByteRange::Unsatisfiable) {
            Response.status = 416;
            Response.set_header("Content-Range", "bytes */" + std::to_string(Size));
            return;
        }
        if (Range.Kind == THttpByteRange::Partial) {
            Response.status = 206;
            Begin = Range.Offset;
            Length = Range.Length;
            Response.set_header("Content-Range", "bytes " + std::to_string(Begin) + "-" +
                                                     std::to_string(Begin + Length - 1) + "/" +
                                                     std::to_string(Size));
        }
    }
    if (Length == 0) {
        // An empty body is a whole answer: the library then sends "Content-Length: 0".
        if (Body && !Answer.ContentType.empty())
            Response.set_header("Content-Type", Answer.ContentType);
        return;
    }
    // The body is handed to the socket from the shared buffer itself, not copied into the
    // response first; the library asks only within Length, and that is checked again here.
    Response.set_content_provider(
        Length, Answer.ContentType,
        [Body, Begin, Length](size_t Offset, size_t Count, httplib::DataSink& Sink) {
            if (Offset > Length || Count > Length - Offset)
                return false;
            return Sink.write(Body->data() + Begin + Offset, Count);
        });
}

TLocalHttpServer::TLocalHttpServer(THandler Handler, THttpServerLimits Limits)
    : FImpl(std::make_unique<TImpl>(std::move(Handler), Limits))
{
    THttpLib& Http = FImpl->FHttp;
    Http.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(Limits.IdleTimeout).count());
    // The game keeps one connection for the whole playback: never close it for having served many.
    Http.set_keep_alive_max_count(1000000);
    Http.set_payload_max_length(0);
    // Requests are their head only. What carries a body, or asks to send one, is refused
    // before the body is read.
    Http.set_pre_routing_handler([](const httplib::Request& Request, httplib::Response& Response) {
        if (Request.method != "GET" && Request.method != "HEAD") {
            Response.status = 405;
            Response.set_header("Allow", "GET, HEAD");
        } else if (Request.has_header("Transfer-Encoding") ||
                   (Request.has_header("Content-Length") &&
                    Request.get_header_value("Content-Length") != "0")) {
            Response.status = 413;
        } else {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        Response.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });
    Http.set_expect_100_continue_handler([](const httplib::Request&, httplib::Response& Response) {
        Response.status = 417;
        Response.set_header("Connection", "close");
        return 0; // not 100: the answer above goes out instead of an invitation to send a body
    });
    // Called once an answer is written, whoever made it.
    Http.set_logger([](const httplib::Request&, const httplib::Response& Response) {
        if (GConnection && EndsConnection(Response.status))
            GConnection->CloseAfterAnswer();
    });
    Http.Get(".*", [Impl = FImpl.get()](const httplib::Request& Request, httplib::Response& Response) {
        Impl->Answer(Request, Response);
    });
}

TLocalHttpServer::~TLocalHttpServer()
{
    Stop();
}

uint16_t TLocalHttpServer::Listen(uint16_t Port, std::string& Error)
{
    TImpl& I = *FImpl;
    uint16_t Bound = 0;
    const int Socket = OpenLoopbackListener(Port, Bound, Error);
    if (Socket < 0)
        return 0;
    I.FListening = Socket;
    I.FHttp.SetListening(Socket);
    I.FAcceptor = std::thread([&I] { I.Accept(); });
    return Bound;
}

void TLocalHttpServer::Stop()
{
    TImpl& I = *FImpl;
    if (!I.FAcceptor.joinable())
        return;
    std::vector<std::thread> Workers;
    {
        std::lock_guard Lock(I.FLock);
        I.FStopping = true;
        // Answers being written end here; connections waiting for a request wake up closed.
        I.FHttp.SetListening(INVALID_SOCKET);
        for (const TImpl::TEntry& Entry : I.FServed)
            ::shutdown(Entry.Socket, SHUT_RDWR);
        for (const int Socket : I.FWaiting)
            ::close(Socket);
        I.FWaiting.clear();
        Workers.swap(I.FWorkers);
    }
    I.FWake.notify_all();
    // Wakes the blocked accept.
    ::shutdown(I.FListening, SHUT_RDWR);
    I.FAcceptor.join();
    for (std::thread& Worker : Workers)
        Worker.join();
    ::close(I.FListening);
    I.FListening = -1;
}

} // namespace Halix
