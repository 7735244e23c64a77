#pragma once
// A stand-in League client: its local REST API and WAMP event socket on one loopback port, over
// TLS with a certificate issued by a test root made per test run (and, for rejection tests, a
// certificate from a second root nobody trusts). Requests need basic authentication "riot" with
// the client's password. Every path the program asks for is answered from tests/fixtures/lcu/;
// while "not logged in" every path answers 404. PUT bodies and websocket frames are recorded.
// The server runs on one thread of its own; every method may be called from any thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace Fakes {

struct TLeagueClientRequest {
    std::string Method;
    std::string Target; // path and query as sent
    std::string Body;
    std::string Authorization;
};

class TFakeLeagueClient {
  public:
    struct TOptions {
        std::string Password = "fAke-Pa55word_0x7";
        bool WrongCertificate = false; // serve a certificate issued by WrongRootCertificate()
        bool OnlyTls13 = false;        // refuse every older TLS version
    };

    TFakeLeagueClient();
    explicit TFakeLeagueClient(TOptions Options);
    // Stops.
    ~TFakeLeagueClient();
    TFakeLeagueClient(const TFakeLeagueClient&) = delete;
    TFakeLeagueClient& operator=(const TFakeLeagueClient&) = delete;

    // The roots (PEM) of the test run; the program trusts RootCertificate().
    static std::string RootCertificate();
    static std::string WrongRootCertificate();

    // Listens on 127.0.0.1 and a free port.
    void Start();
    void Stop();
    uint16_t Port() const;
    const std::string& Password() const;

    // Logged in (the default) or not: not logged in, every path answers 404.
    void SetLoggedIn(bool LoggedIn);
    // Replaces the answer for a path (without query).
    void SetAnswer(const std::string& Path, int Status, std::string Body);
    std::vector<TLeagueClientRequest> Requests() const;

    // The event socket.
    size_t SessionCount() const;
    bool WaitForSessions(size_t Count, std::chrono::milliseconds Timeout) const;
    // The "Sec-WebSocket-Protocol" of the last upgrade request.
    std::string UpgradeProtocol() const;
    // Text frames received from every session, in order.
    std::vector<std::string> Frames() const;
    bool WaitForFrames(size_t Count, std::chrono::milliseconds Timeout) const;
    // Sends the event message [8, Name, Data] to every session.
    void PushEvent(const std::string& Name, const nlohmann::json& Data);
    // Sends Text as it is to every session.
    void SendText(const std::string& Text);
    // Drops every websocket connection without a close frame.
    void DropSessions();

    struct TImpl;

  private:
    std::shared_ptr<TImpl> FImpl;
};

} // namespace Fakes
