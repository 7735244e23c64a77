// The only file that includes Boost.Beast. All socket work runs on the client's one I/O thread
// (the reader thread), so the stream needs no strand; other threads only post to it.
#include "Halix/Utils/WebSocket.h"

#include "Halix/Classes/LogFile.h"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <thread>

namespace Halix {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using TStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

namespace {
// How long Close waits for the server to answer the close frame before it drops the connection.
constexpr std::chrono::milliseconds CloseWait{2000};

// True when Host parses as an IPv4 or IPv6 address literal; the error-code overload keeps a host
// name from throwing.
bool IsAddress(const std::string& Host)
{
    boost::system::error_code Ec;
    asio::ip::make_address(Host, Ec);
    return !Ec;
}
} // namespace

// Handlers hold the state by shared pointer; the reader thread frees the stream and the I/O
// context (with the handlers still queued in it) when its loop ends, which breaks that cycle.
struct TWebSocketClient::TImpl : std::enable_shared_from_this<TImpl> {
    std::unique_ptr<asio::io_context> Io = std::make_unique<asio::io_context>();
    ssl::context Ssl{ssl::context::tls_client};
    std::unique_ptr<TStream> Ws;
    std::unique_ptr<tcp::resolver> Resolver;
    std::mutex PostLock; // guards Io against the reader thread's teardown
    beast::flat_buffer Buffer;
    websocket::response_type UpgradeAnswer;
    TWebSocketOptions Options;
    TMessageHandler OnMessage;
    TCloseHandler OnClosed;
    std::thread Reader;

    // I/O thread only.
    std::deque<std::string> Outgoing;
    bool Closing = false;
    std::chrono::steady_clock::time_point Deadline;

    std::atomic<bool> Open{false};
    std::promise<std::string> ConnectResult; // empty text: connected
    std::promise<void> ReaderDone;           // the read loop ended
    bool ConnectReported = false;            // I/O thread only
    bool ReaderDoneSet = false;              // I/O thread only

    // Time left until Deadline, but at least 1 ms, so a timer is never given a zero or negative
    // span. Example: with Deadline 300 ms in the past, Left is -300 ms and the stage gets 1 ms,
    // then times out.
    std::chrono::milliseconds Remaining() const
    {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        return std::max(Left, std::chrono::milliseconds(1));
    }

    // The promise is set only once; a later report is ignored, because a second set_value would
    // throw.
    void ReportConnect(const std::string& Error)
    {
        if (ConnectReported)
            return;
        ConnectReported = true;
        ConnectResult.set_value(Error);
    }

    // Turns a stage error into text such as "Upgrade: <message> (HTTP 401)", with the status added
    // only once the upgrade answer carries one. Returning true stops the chain: no further
    // operation is queued, so Io->run returns and the reader thread tears down.
    bool Failed(const boost::system::error_code& Ec, const char* Stage)
    {
        if (!Ec)
            return false;
        std::string Error = std::string(Stage) + ": " + Ec.message();
        if (UpgradeAnswer.result_int() != 0)
            Error += " (HTTP " + std::to_string(UpgradeAnswer.result_int()) + ")";
        ReportConnect(Error);
        return true;
    }

    // Starts the chain resolve, connect, TLS handshake, upgrade, read; each handler calls the next
    // stage only on success. The one Deadline set here is shared by all stages.
    void Start()
    {
        Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Options.ConnectTimeout);
        Resolver->async_resolve(Options.Host, std::to_string(Options.Port),
                                [Self = shared_from_this()](const boost::system::error_code& Ec,
                                                            const tcp::resolver::results_type& Results) {
                                    if (!Self->Failed(Ec, "Resolve"))
                                        Self->OnResolved(Results);
                                });
    }

    void OnResolved(const tcp::resolver::results_type& Results)
    {
        // The TCP-level timer is limited to what is left of the connect budget.
        beast::get_lowest_layer(*Ws).expires_after(Remaining());
        beast::get_lowest_layer(*Ws).async_connect(
            Results, [Self = shared_from_this()](const boost::system::error_code& Ec, const tcp::endpoint&) {
                if (!Self->Failed(Ec, "Connect"))
                    Self->OnConnected();
            });
    }

    void OnConnected()
    {
        // Server name indication only for names: an address in it is against the rules.
        if (!IsAddress(Options.Host))
            SSL_set_tlsext_host_name(Ws->next_layer().native_handle(), Options.Host.c_str());
        // Verification checks both the certificate chain and that the certificate is issued for
        // Options.Host.
        Ws->next_layer().set_verify_mode(ssl::verify_peer);
        Ws->next_layer().set_verify_callback(ssl::host_name_verification(Options.Host));
        beast::get_lowest_layer(*Ws).expires_after(Remaining());
        Ws->next_layer().async_handshake(ssl::stream_base::client,
                                         [Self = shared_from_this()](const boost::system::error_code& Ec) {
                                             if (!Self->Failed(Ec, "TLS handshake"))
                                                 Self->OnTlsReady();
                                         });
    }

    void OnTlsReady()
    {
        // From here on the websocket's own time-outs apply.
        beast::get_lowest_layer(*Ws).expires_never();
        // The upgrade gets what is left of the connect budget. With no idle timeout and no pings,
        // a quiet connection stays open for good.
        websocket::stream_base::timeout Timeout{};
        Timeout.handshake_timeout = Remaining();
        Timeout.idle_timeout = websocket::stream_base::none();
        Timeout.keep_alive_pings = false;
        Ws->set_option(Timeout);
        // The decorator copies Headers, and it applies them to the upgrade request.
        Ws->set_option(
            websocket::stream_base::decorator([Headers = Options.Headers](websocket::request_type& R) {
                for (const auto& [Name, Value] : Headers)
                    R.set(Name, Value);
            }));
        // A message above this size makes the read fail, which ends the connection through OnRead.
        Ws->read_message_max(Options.MaxMessageSize);
        // The Host header carries the port, e.g. "example.org:8443".
        Ws->async_handshake(UpgradeAnswer, Options.Host + ":" + std::to_string(Options.Port), Options.Target,
                            [Self = shared_from_this()](const boost::system::error_code& Ec) {
                                if (!Self->Failed(Ec, "Upgrade"))
                                    Self->OnUpgraded();
                            });
    }

    void OnUpgraded()
    {
        websocket::stream_base::timeout Timeout{};
        // From now on the handshake timeout bounds only the close handshake.
        Timeout.handshake_timeout = CloseWait; // for the close handshake
        Timeout.idle_timeout = websocket::stream_base::none();
        Timeout.keep_alive_pings = false;
        Ws->set_option(Timeout);
        // Open is set before ReportConnect, so Connected() is already true when Connect returns.
        Open = true;
        ReportConnect({});
        Read();
    }

    void Read()
    {
        Ws->async_read(Buffer, [Self = shared_from_this()](const boost::system::error_code& Ec, size_t) {
            Self->OnRead(Ec);
        });
    }

    // A read error ends the loop. Closing tells Close's own shutdown apart from a drop by the
    // server or the network, and only a drop calls OnClosed. EndReader releases Close's wait.
    void OnRead(const boost::system::error_code& Ec)
    {
        if (Ec) {
            const bool Expected = Closing;
            Open = false;
            EndReader();
            if (!Expected && OnClosed)
                Deliver([&] { OnClosed(Ec.message()); });
            return;
        }
        // Binary frames are read and dropped; only text reaches OnMessage. The text is copied out
        // and the buffer cleared before the handler runs.
        if (Ws->got_text()) {
            const std::string Text = beast::buffers_to_string(Buffer.data());
            Buffer.consume(Buffer.size());
            Deliver([&] { OnMessage(Text); });
        } else {
            Buffer.consume(Buffer.size());
        }
        // The next read starts only after the handler returns, which keeps messages in order and
        // one at a time.
        Read();
    }

    // A handler that throws must not take the I/O thread (and the program) down with it.
    template <class F> static void Deliver(F&& Call)
    {
        // Only std::exception is caught; anything else thrown reaches Run's own handler.
        try {
            Call();
        } catch (const std::exception& E) {
            Log(std::string("WebSocket handler failed: ") + E.what());
        }
    }

    void EndReader()
    {
        // Guards against a second set_value, which would throw.
        if (!ReaderDoneSet) {
            ReaderDoneSet = true;
            ReaderDone.set_value();
        }
    }

    // Only one async_write is in flight at a time. Outgoing.front() stays in the deque until its
    // completion pops it, so the buffer outlives the write. The chain continues from the
    // completion handler while the queue is not empty.
    void Write()
    {
        Ws->text(true);
        Ws->async_write(asio::buffer(Outgoing.front()),
                        [Self = shared_from_this()](const boost::system::error_code& Ec, size_t) {
                            if (Ec) {
                                Self->Outgoing.clear(); // the read fails too and ends the connection
                                return;
                            }
                            Self->Outgoing.pop_front();
                            if (!Self->Outgoing.empty())
                                Self->Write();
                        });
    }

    // Runs F on the I/O thread; false when the loop has ended.
    template <class F> bool Post(F&& Call)
    {
        // Holding PostLock keeps Run from resetting Io between the null check and the post.
        std::lock_guard Lock(PostLock);
        if (!Io)
            return false;
        asio::post(*Io, std::forward<F>(Call));
        return true;
    }

    // Once run returns, resetting Ws, Resolver and Io destroys the queued handlers and their
    // shared pointers to this state.
    void Run()
    {
        // Handlers report their own failures; anything else escaping would end the program.
        try {
            Io->run();
        } catch (const std::exception& E) {
            Log(std::string("WebSocket reader failed: ") + E.what());
        }
        std::lock_guard Lock(PostLock);
        Resolver.reset();
        Ws.reset();
        Io.reset();
    }

    void StopAndJoin()
    {
        {
            std::lock_guard Lock(PostLock);
            // stop makes run return even while operations are still pending.
            if (Io)
                Io->stop();
        }
        if (!Reader.joinable())
            return;
        // A thread cannot join itself (std::thread::join would throw), so a call made on the
        // reader thread detaches instead.
        if (Reader.get_id() == std::this_thread::get_id())
            Reader.detach(); // the thread's handlers own this state and free it when they end
        else
            Reader.join();
    }
};

TWebSocketClient::TWebSocketClient() = default;

TWebSocketClient::~TWebSocketClient()
{
    // Close does nothing when no connection is installed.
    Close();
}

bool TWebSocketClient::Connect(const TWebSocketOptions& Options, TMessageHandler OnMessage,
                               TCloseHandler OnClosed, std::string& Error)
{
    Error.clear();
    // One connection per client; Close or a failed attempt clears FImpl, after which Connect may
    // be called again.
    if (Current()) {
        Error = "Already connected";
        return false;
    }
    auto Impl = std::make_shared<TImpl>();
    Impl->Options = Options;
    Impl->OnMessage = std::move(OnMessage);
    Impl->OnClosed = std::move(OnClosed);
    // The TLS context is set up before the stream is built on it. A malformed PEM makes
    // add_certificate_authority throw, and that becomes the error text.
    try {
        SSL_CTX* Ctx = Impl->Ssl.native_handle();
        // Minimum and maximum are both pinned to TLS 1.2.
        if (Options.OnlyTls12) {
            SSL_CTX_set_min_proto_version(Ctx, TLS1_2_VERSION);
            SSL_CTX_set_max_proto_version(Ctx, TLS1_2_VERSION);
        }
        if (Options.RootCertificate.empty())
            Impl->Ssl.set_default_verify_paths();
        else
            Impl->Ssl.add_certificate_authority(asio::buffer(Options.RootCertificate));
    } catch (const boost::system::system_error& E) {
        Error = std::string("Root certificate: ") + E.what();
        return false;
    }
    Impl->Ws = std::make_unique<TStream>(*Impl->Io, Impl->Ssl);
    Impl->Resolver = std::make_unique<tcp::resolver>(*Impl->Io);
    // The future is taken before Start, so the result cannot be missed.
    auto Result = Impl->ConnectResult.get_future();
    // Installed before the first message can arrive, so that a handler may answer it.
    {
        std::lock_guard Lock(FLock);
        FImpl = Impl;
    }
    Impl->Start();
    // Start only queued the resolve; the reader thread's run executes it and every later stage.
    Impl->Reader = std::thread([Impl] { Impl->Run(); });
    // Every stage has its own time-out; this bound only guards against one that does not fire.
    const auto Bound = std::chrono::milliseconds(Options.ConnectTimeout) + std::chrono::seconds(5);
    if (Result.wait_for(Bound) != std::future_status::ready)
        Error = "Connect: timed out";
    else
        Error = Result.get();
    // The state is removed first, so other threads stop seeing a connection. StopAndJoin then ends
    // the loop, whether it is still running or has already finished.
    if (!Error.empty()) {
        {
            std::lock_guard Lock(FLock);
            FImpl.reset();
        }
        Impl->StopAndJoin();
        return false;
    }
    return true;
}

bool TWebSocketClient::SendText(std::string Text)
{
    auto Impl = Current();
    if (!Impl || !Impl->Open)
        return false;
    // Checked again on the I/O thread, because Close or a drop may come between the post and its
    // run.
    return Impl->Post([Impl, Text = std::move(Text)]() mutable {
        if (Impl->Closing || !Impl->Open)
            return;
        Impl->Outgoing.push_back(std::move(Text));
        // Only the push that makes the queue one long starts the write chain; later pushes are
        // picked up by the running chain.
        if (Impl->Outgoing.size() == 1)
            Impl->Write();
    });
}

void TWebSocketClient::Close()
{
    std::shared_ptr<TImpl> Impl;
    {
        std::lock_guard Lock(FLock);
        // Moving FImpl out under the lock makes a second Close, or the destructor after Close,
        // find nothing.
        Impl = std::move(FImpl);
    }
    if (!Impl)
        return;
    auto Done = Impl->ReaderDone.get_future();
    const bool Posted = Impl->Post([Impl] {
        Impl->Closing = true;
        // When the connection has already dropped, no close frame is sent. The completion of
        // async_close is ignored; the pending read fails and OnRead sees Closing.
        if (Impl->Open)
            Impl->Ws->async_close(websocket::close_code::normal, [](const boost::system::error_code&) {});
    });
    // Waiting on the reader thread itself would block the loop that sets ReaderDone, so the wait
    // is skipped there.
    if (Posted && Impl->Reader.get_id() != std::this_thread::get_id())
        Done.wait_for(CloseWait + std::chrono::milliseconds(500));
    Impl->StopAndJoin();
}

bool TWebSocketClient::Connected() const
{
    auto Impl = Current();
    return Impl && Impl->Open;
}

// Returns a copy under the lock, so the caller keeps the state alive while using it.
std::shared_ptr<TWebSocketClient::TImpl> TWebSocketClient::Current() const
{
    std::lock_guard Lock(FLock);
    return FImpl;
}

std::string BasicAuthorization(const std::string& User, const std::string& Password)
{
    const std::string Plain = User + ":" + Password;
    // Four output characters per started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. Example: "ab:c" is 4 bytes, so the buffer is 4*2+1 = 9 and the
    // encoding is 8 characters.
    std::string Encoded(4 * ((Plain.size() + 2) / 3) + 1, '\0');
    const int Length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Encoded.data()),
                        reinterpret_cast<const unsigned char*>(Plain.data()), static_cast<int>(Plain.size()));
    // Drops the NUL and any unused space; a non-positive length leaves an empty encoding.
    Encoded.resize(Length > 0 ? static_cast<size_t>(Length) : 0);
    return "Basic " + Encoded;
}

} // namespace Halix
