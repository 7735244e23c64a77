#pragma once
// A small HTTP/1.1 server for local programs: it listens on 127.0.0.1 only and answers GET and
// HEAD from a handler. Any local process can reach it, so it trusts nothing it reads:
// - a request is its head only: other methods get 405 and a body 413, both without the body being
//   read, and a head is limited in bytes and lines;
// - a keep-alive connection waits IdleTimeout for its next request, whose whole head must then
//   arrive within RequestTimeout, and an answer must be taken within AnswerTimeout;
// - when every worker is taken, a new connection takes the worker of the connection stalled the
//   longest (waiting for a request, or slow to take an answer), so stalled peers cannot starve
//   the one client that matters;
// - a byte range is checked against the body it asks for: a range past the end gets 416;
// - stopping shuts every connection down, stalled or not, instead of waiting for them.
// cpp-httplib stays inside HttpServer.cpp; no httplib type appears here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Halix {

// What the handler answers for a request.
struct THttpAnswer {
    int32_t Status = 0; // 0: nothing set, an empty answer with status 200
    std::string ContentType;
    // Shared so that a body goes from where it is held to the socket without another copy.
    std::shared_ptr<const std::string> Body;
};

struct THttpServerLimits {
    size_t Workers = 64;                            // connections served at once
    size_t Waiting = 256;                           // accepted connections waiting for a worker
    std::chrono::milliseconds IdleTimeout{2000};    // for the first byte of the next request
    std::chrono::milliseconds RequestTimeout{5000}; // for the rest of a request's head
    std::chrono::milliseconds AnswerTimeout{30000}; // for the client to take a whole answer
    // An answer taken slower than this may lose its worker to a new connection when all are busy.
    std::chrono::milliseconds SlowAnswer{1000};
    size_t MaxRequestBytes = 16 * 1024; // request line and headers together
    size_t MaxRequestLines = 64;        // request line and headers together
};

// What a "Range" header asks of a body of Size bytes: the whole body (no range this server
// serves, or several ranges, which it may answer whole), one part of it, or nothing in it (416).
struct THttpByteRange {
    enum TKind { Whole, Partial, Unsatisfiable } Kind = Whole;
    size_t Offset = 0;
    size_t Length = 0;
};
THttpByteRange HttpByteRange(std::string_view Header, size_t Size);

class TLocalHttpServer {
  public:
    // Called on the connection threads, concurrently, with the request's path (no query).
    using THandler = std::function<THttpAnswer(const std::string& Path)>;

    explicit TLocalHttpServer(THandler Handler, THttpServerLimits Limits = {});
    // Stops.
    ~TLocalHttpServer();
    TLocalHttpServer(const TLocalHttpServer&) = delete;
    TLocalHttpServer& operator=(const TLocalHttpServer&) = delete;

    // Listens on 127.0.0.1:Port (0: a port the system chooses) and serves from then on. Returns
    // the port, or 0 with Error set; only then may it be called again (for another port).
    uint16_t Listen(uint16_t Port, std::string& Error);
    // Stops listening, shuts every connection down and waits for the connection threads.
    void Stop();

  private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace Halix
