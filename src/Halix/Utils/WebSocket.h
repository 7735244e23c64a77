#pragma once
// A websocket client over TLS (wss://). Boost.Beast and OpenSSL stay inside WebSocket.cpp; no
// Beast or OpenSSL type appears here.
//
// A connected client owns one reader thread. Every text message arrives on that thread, in
// order, at the message handler; when the connection ends for any reason other than Close, the
// close handler runs there once. Messages longer than MaxMessageSize end the connection instead
// of being buffered. SendText may be called from any thread, the handlers included; Close and
// the destructor wait for the reader thread, so they must not run on it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Halix {

struct TWebSocketOptions {
    std::string Host = "127.0.0.1"; // a name or an address; the certificate must be issued for it
    uint16_t Port = 0;
    std::string Target = "/";
    // Added to the upgrade request (an "Authorization" header, a "Sec-WebSocket-Protocol").
    std::vector<std::pair<std::string, std::string>> Headers;
    // Trust only this PEM root certificate; empty: the system's trusted roots.
    std::string RootCertificate;
    bool OnlyTls12 = false;
    int32_t ConnectTimeout = 5000; // ms for connecting, the TLS handshake and the upgrade together
    size_t MaxMessageSize = 16 * 1024 * 1024;
};

class TWebSocketClient {
  public:
    using TMessageHandler = std::function<void(const std::string& Text)>;
    using TCloseHandler = std::function<void(const std::string& Reason)>;

    TWebSocketClient();
    // Closes.
    ~TWebSocketClient();
    TWebSocketClient(const TWebSocketClient&) = delete;
    TWebSocketClient& operator=(const TWebSocketClient&) = delete;

    // Connects, verifies the server's certificate and upgrades; blocks for at most
    // Options.ConnectTimeout. On success the reader thread runs from then on; on failure Error
    // says why and the client may connect again. Only on a client that is not connected.
    bool Connect(const TWebSocketOptions& Options, TMessageHandler OnMessage, TCloseHandler OnClosed,
                 std::string& Error);
    // Queues a text message; false when the client is not connected.
    bool SendText(std::string Text);
    // Sends a close frame, waits briefly for the server's, and stops the reader thread. The
    // close handler is not called.
    void Close();
    bool Connected() const;

    struct TImpl; // the connection's state, in WebSocket.cpp

  private:
    std::shared_ptr<TImpl> Current() const;

    mutable std::mutex FLock; // guards FImpl: handlers on the reader thread may send
    std::shared_ptr<TImpl> FImpl;
};

// "Basic " + Base64 of User + ":" + Password: the value of an "Authorization" header.
std::string BasicAuthorization(const std::string& User, const std::string& Password);

} // namespace Halix
