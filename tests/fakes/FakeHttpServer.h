#pragma once
// A real HTTP server on 127.0.0.1 and an ephemeral port, for tests that need something to talk
// to. Handlers are cpp-httplib handlers; the ones added through Get/Post/Put are recorded first,
// with the raw request body, so a test can assert exactly what a client sent. Handlers that
// must stall use Sleep(), which returns early when the server stops, so no test waits on a
// sleeping handler at tear-down.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Fakes {

struct TRecordedRequest {
    std::string Method;
    std::string Path;
    std::string Query;  // raw, without '?'
    std::string Target; // path and query exactly as sent (not decoded)
    std::string Body;   // raw bytes as received (multipart bodies included)
    httplib::Headers Headers;
    httplib::Params Params;

    std::string Header(const std::string& Name) const;
};

class TFakeHttpServer {
  public:
    using THandler = std::function<void(const TRecordedRequest&, httplib::Response&)>;

    TFakeHttpServer();
    ~TFakeHttpServer();
    TFakeHttpServer(const TFakeHttpServer&) = delete;
    TFakeHttpServer& operator=(const TFakeHttpServer&) = delete;

    // Recorded handlers; Pattern is a cpp-httplib pattern (regular expression).
    TFakeHttpServer& Get(const std::string& Pattern, THandler Handler);
    TFakeHttpServer& Post(const std::string& Pattern, THandler Handler);
    TFakeHttpServer& Put(const std::string& Pattern, THandler Handler);
    // For anything else (content providers are set on the Response in a handler).
    httplib::Server& Server() { return FServer; }

    // Binds 127.0.0.1:<free port> and serves on a thread. Add handlers before starting.
    void Start();
    // Stops serving and joins; wakes handlers blocked in Sleep. Called by the destructor.
    void Stop();

    int Port() const { return FPort; }
    std::string BaseUrl() const;                  // "http://127.0.0.1:<port>"
    std::string Url(std::string_view Path) const; // BaseUrl() + Path

    std::vector<TRecordedRequest> Requests() const;
    size_t RequestCount(std::string_view Path) const;

    // For handlers: waits Duration unless the server stops first; false when it stopped.
    bool Sleep(std::chrono::milliseconds Duration);
    bool Stopping() const;

  private:
    TFakeHttpServer& Add(const std::string& Method, const std::string& Pattern, THandler Handler);

    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
    mutable std::mutex FLock;
    std::condition_variable FStopWake;
    bool FStopping = false;
    std::vector<TRecordedRequest> FRequests;
};

} // namespace Fakes
