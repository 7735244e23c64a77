#include "fakes/FakeHttpServer.h"

#include <stdexcept>

namespace Fakes {

namespace {
constexpr const char* OriginalTypeHeader = "X-Fake-Original-Content-Type";
}

std::string TRecordedRequest::Header(const std::string& Name) const
{
    auto It = Headers.find(Name);
    return It == Headers.end() ? std::string() : It->second;
}

TFakeHttpServer::TFakeHttpServer()
{
    // Short keep-alive so that idle client connections never hold up Stop.
    FServer.set_keep_alive_timeout(1);
    // cpp-httplib parses multipart bodies itself and will not hand them over raw. Tests want
    // the exact bytes a client sent, so the type is hidden from it before routing (the request
    // object is ours to change; the const is only the handler signature) and restored when
    // the request is recorded.
    FServer.set_pre_routing_handler([](const httplib::Request& Req, httplib::Response&) {
        auto& Mutable = const_cast<httplib::Request&>(Req);
        auto It = Mutable.headers.find("Content-Type");
        if (It != Mutable.headers.end() && It->second.rfind("multipart/", 0) == 0) {
            Mutable.headers.emplace(OriginalTypeHeader, It->second);
            It->second = "application/octet-stream";
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

TFakeHttpServer::~TFakeHttpServer()
{
    Stop();
}

TFakeHttpServer& TFakeHttpServer::Get(const std::string& Pattern, THandler Handler)
{
    return Add("GET", Pattern, std::move(Handler));
}

TFakeHttpServer& TFakeHttpServer::Post(const std::string& Pattern, THandler Handler)
{
    return Add("POST", Pattern, std::move(Handler));
}

TFakeHttpServer& TFakeHttpServer::Put(const std::string& Pattern, THandler Handler)
{
    return Add("PUT", Pattern, std::move(Handler));
}

TFakeHttpServer& TFakeHttpServer::Add(const std::string& Method, const std::string& Pattern, THandler Handler)
{
    auto Record = [this, Method, Handler](const httplib::Request& Req, httplib::Response& Res,
                                          std::string Body) {
        TRecordedRequest R;
        R.Method = Method;
        R.Path = Req.path;
        R.Target = Req.target;
        const auto Q = Req.target.find('?');
        if (Q != std::string::npos)
            R.Query = Req.target.substr(Q + 1);
        R.Body = std::move(Body);
        R.Headers = Req.headers;
        if (auto It = R.Headers.find(OriginalTypeHeader); It != R.Headers.end()) {
            R.Headers.find("Content-Type")->second = It->second;
            R.Headers.erase(It);
        }
        R.Params = Req.params;
        {
            std::lock_guard Lock(FLock);
            FRequests.push_back(R);
        }
        Handler(R, Res);
    };
    if (Method == "GET") {
        FServer.Get(Pattern, [Record](const httplib::Request& Req, httplib::Response& Res) {
            Record(Req, Res, Req.body);
        });
        return *this;
    }
    // The content-reader form hands over the raw body, multipart bodies included.
    auto WithReader = [Record](const httplib::Request& Req, httplib::Response& Res,
                               const httplib::ContentReader& Reader) {
        std::string Body;
        Reader([&](const char* Data, size_t Size) {
            Body.append(Data, Size);
            return true;
        });
        Record(Req, Res, std::move(Body));
    };
    if (Method == "POST")
        FServer.Post(Pattern, WithReader);
    else
        FServer.Put(Pattern, WithReader);
    return *this;
}

void TFakeHttpServer::Start()
{
    FPort = FServer.bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("fake HTTP server: cannot bind 127.0.0.1");
    // The socket already listens, so clients may connect before the accept loop runs.
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    // stop() is ignored until the accept loop runs: wait for it, or Stop could hang.
    while (!FServer.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TFakeHttpServer::Stop()
{
    {
        std::lock_guard Lock(FLock);
        FStopping = true;
    }
    FStopWake.notify_all();
    if (FThread.joinable()) {
        FServer.stop();
        FThread.join();
    }
}

std::string TFakeHttpServer::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(FPort);
}

std::string TFakeHttpServer::Url(std::string_view Path) const
{
    return BaseUrl() + std::string(Path);
}

std::vector<TRecordedRequest> TFakeHttpServer::Requests() const
{
    std::lock_guard Lock(FLock);
    return FRequests;
}

size_t TFakeHttpServer::RequestCount(std::string_view Path) const
{
    std::lock_guard Lock(FLock);
    size_t Count = 0;
    for (const auto& R : FRequests)
        Count += R.Path == Path ? 1 : 0;
    return Count;
}

bool TFakeHttpServer::Sleep(std::chrono::milliseconds Duration)
{
    std::unique_lock Lock(FLock);
    return !FStopWake.wait_for(Lock, Duration, [this] { return FStopping; });
}

bool TFakeHttpServer::Stopping() const
{
    std::lock_guard Lock(FLock);
    return FStopping;
}

} // namespace Fakes
