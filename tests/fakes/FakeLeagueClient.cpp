/*
 * Serves a fake League client's HTTPS API and its websocket event socket on one loopback port, all
 * driven by a single io_context thread. The acceptor hands each connection to a THttpSession,
 * which does the TLS handshake, reads a request and checks its basic authorisation. An authorised
 * upgrade request moves the stream into a TSession, which sends a welcome frame, records incoming
 * frames and queues outgoing ones; any other request is recorded and answered from Answer. Test
 * threads read and change the shared state under Lock and wait on Changed. Start must come before
 * the event methods, and Stop posts Shutdown so the loop ends by running out of work.
 */
#include "fakes/FakeLeagueClient.h"

#include "Halix/Utils/WebSocket.h"
#include "TestSupport.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace Fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using TTlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

// Root and WrongRoot hold the PEM text of the two roots; the server certificates and keys stay as
// files in Dir, which the constructor loads by path.
struct TCertificates {
    TestSupport::TTempDir Dir;
    std::string Root;
    std::string WrongRoot;
};

// Two roots, each with a server certificate for 127.0.0.1; made once per test process.
const TCertificates& Certificates()
{
    // Built on the first call only, since initialisation of a function-local static runs once; the
    // object is never deleted, so Dir lives for the rest of the process.
    static const TCertificates* const Made = [] {
        auto* C = new TCertificates;
        const std::string D = C->Dir.Path().string();
        TestSupport::WriteAll(C->Dir / "san.cnf", "subjectAltName=IP:127.0.0.1\n");
        std::string Script = "cd '" + D + "'";
        for (const std::string Name : {"root", "wrong"})
            Script += " && openssl req -x509 -newkey rsa:2048 -nodes -keyout " + Name + ".key -out " + Name +
                      ".pem -days 2 -subj /CN=Test" + Name + "Root" +
                      " && openssl req -newkey rsa:2048 -nodes -keyout " + Name + "-server.key -out " + Name +
                      "-server.csr -subj /CN=127.0.0.1" + " && openssl x509 -req -in " + Name +
                      "-server.csr -CA " + Name + ".pem -CAkey " + Name + ".key -CAcreateserial -out " +
                      Name + "-server.pem -days 2 -extfile san.cnf";
        // The steps are joined by &&, so any failing step fails the whole command; output is
        // discarded and a nonzero status throws, so a missing openssl shows up here rather than at
        // a handshake.
        if (std::system(("(" + Script + ") >/dev/null 2>&1").c_str()) != 0)
            throw std::runtime_error("openssl could not make the test certificates");
        C->Root = TestSupport::ReadAll(C->Dir / "root.pem");
        C->WrongRoot = TestSupport::ReadAll(C->Dir / "wrong.pem");
        return C;
    }();
    return *Made;
}

// Which fixture answers which path.
struct TRoute {
    // Used with regex_match, so the pattern must match the whole path:
    // "/lol-match-history/v1/games/42" matches, "/lol-match-history/v1/games/42/x" does not.
    std::regex Pattern;
    std::string Fixture;
};
// Answer walks this table in order and the first full match wins.
const std::vector<TRoute>& Routes()
{
    static const std::vector<TRoute> Table = {
        {std::regex("/lol-summoner/v1/current-summoner"), "current-summoner.json"},
        {std::regex("/riotclient/get_region_locale"), "region-locale.json"},
        {std::regex("/lol-summoner/v2/summoners"), "summoners-by-name.json"},
        {std::regex("/lol-summoner/v2/summoners/"), "summoners-by-id.json"},
        {std::regex("/lol-collections/v1/inventories/[0-9]+/champion-mastery"), "champion-mastery.json"},
        {std::regex("/lol-collections/v1/inventories/[0-9]+/champions"), "champions.json"},
        {std::regex("/lol-collections/v1/inventories/[0-9]+/summoner-icons"), "summoner-icons.json"},
        {std::regex("/lol-match-history/v1/friend-matchlists/[0-9]+"), "friend-matchlist.json"},
        {std::regex("/lol-match-history/v1/games/[0-9]+"), "game.json"},
        {std::regex("/lol-match-history/v1/game-timelines/[0-9]+"), "game-timeline.json"},
        {std::regex("/lol-match-history/v1/delta"), "delta.json"},
        {std::regex("/lol-leagues/v1/summoner-leagues/[0-9]+"), "summoner-leagues.json"},
        {std::regex("/lol-gameflow/v1/session"), "gameflow-session.json"},
        {std::regex("/lol-replays/v1/configuration"), "replays-configuration.json"},
        {std::regex("/lol-replays/v1/rofls/[0-9]+/fetchRoflDownloadUrl"), "rofl-download-url.json"},
        {std::regex("/lol-highlights/v1/highlights-folder-path"), "highlights-folder-path.json"},
    };
    return Table;
}

// JSON bodies sent with 404 or 405: the first while logged out, the second for an unknown path or
// a method other than GET.
constexpr const char* NotLoggedIn =
    R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},"message":"You are not logged in."})";
constexpr const char* NotFound =
    R"({"errorCode":"RESOURCE_NOT_FOUND","httpStatus":404,"message":"Invalid URI format"})";

} // namespace

// Owned through shared_ptr; every queued handler captures shared_from_this, so the state outlives
// TFakeLeagueClient until the last handler has run.
struct TFakeLeagueClient::TImpl : std::enable_shared_from_this<TImpl> {
    struct TSession;

    TOptions Options;
    asio::io_context Io;
    ssl::context Ssl{ssl::context::tls_server};
    tcp::acceptor Acceptor{Io};
    std::thread Thread;
    uint16_t Port = 0;

    // Changed is notified on each new request, frame and session, which wakes WaitForSessions and
    // WaitForFrames.
    mutable std::mutex Lock; // guards what follows
    mutable std::condition_variable Changed;
    bool LoggedIn = true;
    // Exact path without query to status and body, filled by SetAnswer; checked before every
    // built-in answer but after the logged-out check.
    std::map<std::string, std::pair<int, std::string>> Answers;
    std::vector<TLeagueClientRequest> Requests;
    std::vector<std::string> Frames;
    std::string UpgradeProtocol;
    // Entries are never erased, so SessionCount counts every session accepted since Start, closed
    // ones included; the weak_ptr lets a closed session be freed.
    std::vector<std::weak_ptr<TSession>> Sessions; // I/O thread writes; others count under Lock
    struct THttpSession;
    // Appended in the accept handler and read in Shutdown, both running on the I/O thread, so no
    // lock is taken.
    std::vector<std::weak_ptr<THttpSession>> HttpSessions; // I/O thread only

    // The answer to an authorised request.
    std::pair<int, std::string> Answer(const std::string& Method, const std::string& Path)
    {
        // Order of checks: logged out gives 404 for everything, then an override, then the icon
        // PUT (201 with the current-summoner fixture), then 405 for any other non-GET, then a
        // fixture route with 200, else 404. A POST to "/lol-gameflow/v1/session" therefore gets
        // 405 although a route exists.
        std::lock_guard Guard(Lock);
        if (!LoggedIn)
            return {404, NotLoggedIn};
        if (auto It = Answers.find(Path); It != Answers.end())
            return It->second;
        if (Method == "PUT" && Path == "/lol-summoner/v1/current-summoner/icon")
            return {201, TestSupport::ReadAll(TestSupport::FixturePath("lcu/current-summoner.json"))};
        if (Method != "GET")
            return {405, NotFound};
        for (const auto& R : Routes())
            if (std::regex_match(Path, R.Pattern))
                return {200, TestSupport::ReadAll(TestSupport::FixturePath("lcu/" + R.Fixture))};
        return {404, NotFound};
    }

    // Appends under the lock and wakes any thread waiting on Changed.
    void Record(TLeagueClientRequest Request)
    {
        std::lock_guard Guard(Lock);
        Requests.push_back(std::move(Request));
        Changed.notify_all();
    }

    // Compared byte for byte with the request's Authorization header in Handle; user "riot" with
    // the configured password.
    std::string ExpectedAuthorization() const { return Halix::BasicAuthorization("riot", Options.Password); }

    // ---- The websocket side ----

    struct TSession : std::enable_shared_from_this<TSession> {
        // Takes over a TLS stream whose handshake the HTTP session already finished.
        TSession(std::shared_ptr<TImpl> Owner, TTlsStream&& Stream)
            : Owner(std::move(Owner)), Ws(std::move(Stream))
        {
        }
        std::shared_ptr<TImpl> Owner;
        websocket::stream<TTlsStream> Ws;
        beast::flat_buffer Buffer;
        std::deque<std::string> Outgoing;
        bool Open = false;

        void Accept(http::request<http::string_body> Request)
        {
            // Echoes the client's requested subprotocol back unchanged; when the request names
            // none, the response sets none.
            const std::string Protocol(Request[http::field::sec_websocket_protocol]);
            Ws.set_option(websocket::stream_base::decorator([Protocol](websocket::response_type& R) {
                if (!Protocol.empty())
                    R.set(http::field::sec_websocket_protocol, Protocol);
            }));
            // On success the session is marked open before Send, because Send drops text while
            // closed; then it registers, sends the WAMP welcome frame and starts the read loop. A
            // failed handshake just lets the session go.
            Ws.async_accept(Request, [Self = shared_from_this()](const beast::error_code& Ec) {
                if (Ec)
                    return;
                Self->Open = true;
                Self->Owner->AddSession(Self);
                Self->Send(R"([0,"fake-session-1",1,"WAMP/1.0 FakeLeagueClient/1.0"])");
                Self->Read();
            });
        }
        void Read()
        {
            Ws.async_read(Buffer, [Self = shared_from_this()](const beast::error_code& Ec, size_t) {
                // Any read error (close, drop, Shutdown) ends the read loop and marks the session
                // closed, so later Send calls are ignored.
                if (Ec) {
                    Self->Open = false;
                    return;
                }
                {
                    std::lock_guard Guard(Self->Owner->Lock);
                    // Each whole message becomes one entry in Frames; the buffer is emptied
                    // afterwards so the next message starts clean.
                    Self->Owner->Frames.push_back(beast::buffers_to_string(Self->Buffer.data()));
                    Self->Owner->Changed.notify_all();
                }
                Self->Buffer.consume(Self->Buffer.size());
                Self->Read();
            });
        }
        // Beast allows one outstanding write per stream, so messages queue in Outgoing and Write
        // starts only when the queue was empty; each completion starts the next one.
        void Send(std::string Text)
        {
            if (!Open)
                return;
            Outgoing.push_back(std::move(Text));
            if (Outgoing.size() == 1)
                Write();
        }
        void Write()
        {
            // Every message goes out as a text frame.
            Ws.text(true);
            Ws.async_write(asio::buffer(Outgoing.front()),
                           [Self = shared_from_this()](const beast::error_code& Ec, size_t) {
                               if (Ec) {
                                   // On a write error the queue is dropped; if the session is
                                   // still open, the next Send finds the queue empty and starts
                                   // Write again.
                                   Self->Outgoing.clear();
                                   return;
                               }
                               Self->Outgoing.pop_front();
                               if (!Self->Outgoing.empty())
                                   Self->Write();
                           });
        }
    };

    // Called on the I/O thread once the websocket handshake succeeds; the notify wakes
    // WaitForSessions.
    void AddSession(const std::shared_ptr<TSession>& Session)
    {
        std::lock_guard Guard(Lock);
        Sessions.push_back(Session);
        Changed.notify_all();
    }

    // Runs F(session) on the I/O thread for every open session.
    template <class F> void ForEachSession(F Call)
    {
        // Posting runs Call on the I/O thread, so Send and Write never run beside the session's
        // own handlers; open sessions are collected under Lock and called after it is released.
        asio::post(Io, [Self = shared_from_this(), Call] {
            std::vector<std::shared_ptr<TSession>> Open;
            {
                std::lock_guard Guard(Self->Lock);
                for (const auto& W : Self->Sessions)
                    if (auto S = W.lock(); S && S->Open)
                        Open.push_back(S);
            }
            for (const auto& S : Open)
                Call(*S);
        });
    }

    // ---- The HTTP side ----

    struct THttpSession : std::enable_shared_from_this<THttpSession> {
        // Wraps the accepted socket in a TLS stream using the shared server context.
        THttpSession(std::shared_ptr<TImpl> Owner, tcp::socket Socket, ssl::context& Ssl)
            : Owner(std::move(Owner)), Stream(std::move(Socket), Ssl)
        {
        }
        std::shared_ptr<TImpl> Owner;
        TTlsStream Stream;
        beast::flat_buffer Buffer;
        std::optional<http::request_parser<http::string_body>> Parser;
        http::response<http::string_body> Response;
        // Set when the stream is moved into a TSession, so Shutdown leaves this object's emptied
        // stream alone.
        bool Upgraded = false; // the stream now belongs to a websocket session

        void Start()
        {
            // The 30-second timer covers the handshake; on expiry the socket closes, the handler
            // sees an error and the session ends.
            beast::get_lowest_layer(Stream).expires_after(std::chrono::seconds(30));
            Stream.async_handshake(ssl::stream_base::server,
                                   [Self = shared_from_this()](const beast::error_code& Ec) {
                                       if (!Ec)
                                           Self->Read();
                                   });
        }
        void Read()
        {
            // A request_parser handles one message, so a fresh one is made for each request on a
            // kept-alive connection.
            Parser.emplace();
            // Bodies over 1 MiB fail the read, and the connection is dropped without a response.
            Parser->body_limit(1024 * 1024);
            beast::get_lowest_layer(Stream).expires_after(std::chrono::seconds(30));
            http::async_read(Stream, Buffer, *Parser,
                             [Self = shared_from_this()](const beast::error_code& Ec, size_t) {
                                 if (!Ec)
                                     Self->Handle(Self->Parser->release());
                             });
        }
        void Handle(http::request<http::string_body> Request)
        {
            const std::string Authorization(Request[http::field::authorization]);
            const bool Authorised = Authorization == Owner->ExpectedAuthorization();
            // Only an authorised upgrade becomes a websocket; an unauthorised one falls through
            // and gets a 401 like any other request.
            if (websocket::is_upgrade(Request) && Authorised) {
                {
                    std::lock_guard Guard(Owner->Lock);
                    Owner->UpgradeProtocol = std::string(Request[http::field::sec_websocket_protocol]);
                }
                // The timer is turned off because an event socket may stay idle indefinitely.
                beast::get_lowest_layer(Stream).expires_never();
                Upgraded = true;
                auto Session = std::make_shared<TSession>(Owner, std::move(Stream));
                Session->Accept(std::move(Request));
                return;
            }
            const std::string Target(Request.target());
            // Answers are looked up by the path without query, while the full target is recorded:
            // "/x?a=1" looks up "/x".
            const std::string Path = Target.substr(0, Target.find('?'));
            // Every non-upgrade request is recorded before it is answered, unauthorised ones
            // included.
            Owner->Record({std::string(Request.method_string()), Target, Request.body(), Authorization});
            auto [Status, Body] = Authorised
                                      ? Owner->Answer(std::string(Request.method_string()), Path)
                                      : std::pair<int, std::string>{401, R"({"message":"Unauthorized"})"};
            // Response is a member so its buffers stay alive until async_write completes.
            Response = {};
            Response.version(Request.version());
            Response.result(static_cast<unsigned>(Status));
            Response.set(http::field::content_type, "application/json");
            Response.keep_alive(Request.keep_alive());
            Response.body() = std::move(Body);
            Response.prepare_payload();
            http::async_write(Stream, Response,
                              [Self = shared_from_this()](const beast::error_code& Ec, size_t) {
                                  if (Ec)
                                      return;
                                  // A kept-alive connection goes on to read the next request;
                                  // otherwise the TLS session is shut down and the session is
                                  // freed when the last handler ends.
                                  if (Self->Response.keep_alive())
                                      Self->Read();
                                  else
                                      Self->Stream.async_shutdown([Self](const beast::error_code&) {});
                              });
        }
    };

    // Closes every socket, so that every pending operation ends and the loop runs out of work.
    void Shutdown()
    {
        // Runs on the I/O thread, posted by Stop. Closing the acceptor ends the accept chain,
        // closing the HTTP sockets ends their pending reads and writes, and closing the websocket
        // sockets ends their read loops; no handler re-arms after an error, so run returns.
        beast::error_code Ec;
        Acceptor.close(Ec);
        for (const auto& W : HttpSessions)
            if (auto S = W.lock(); S && !S->Upgraded)
                beast::get_lowest_layer(S->Stream).close();
        std::lock_guard Guard(Lock);
        for (const auto& W : Sessions)
            if (auto S = W.lock()) {
                S->Open = false;
                beast::get_lowest_layer(S->Ws).close();
            }
    }

    void Accept()
    {
        // Each accepted socket gets its own session before the next accept is queued; an error,
        // such as after the acceptor closes, ends the chain.
        Acceptor.async_accept([Self = shared_from_this()](const beast::error_code& Ec, tcp::socket Socket) {
            if (Ec)
                return;
            auto Session = std::make_shared<THttpSession>(Self, std::move(Socket), Self->Ssl);
            Self->HttpSessions.push_back(Session);
            Session->Start();
            Self->Accept();
        });
    }
};

TFakeLeagueClient::TFakeLeagueClient() : TFakeLeagueClient(TOptions{}) {}

// Loads the "root" or "wrong" server certificate and key; Certificates() throws when the
// certificates cannot be made. OnlyTls13 raises the minimum version through OpenSSL, so older
// handshakes fail.
TFakeLeagueClient::TFakeLeagueClient(TOptions Options) : FImpl(std::make_shared<TImpl>())
{
    FImpl->Options = std::move(Options);
    const auto& C = Certificates();
    const std::string Name = FImpl->Options.WrongCertificate ? "wrong" : "root";
    FImpl->Ssl.use_certificate_chain_file((C.Dir / (Name + "-server.pem")).string());
    FImpl->Ssl.use_private_key_file((C.Dir / (Name + "-server.key")).string(), ssl::context::pem);
    if (FImpl->Options.OnlyTls13)
        SSL_CTX_set_min_proto_version(FImpl->Ssl.native_handle(), TLS1_3_VERSION);
}

TFakeLeagueClient::~TFakeLeagueClient()
{
    Stop();
}

std::string TFakeLeagueClient::RootCertificate()
{
    return Certificates().Root;
}

std::string TFakeLeagueClient::WrongRootCertificate()
{
    return Certificates().WrongRoot;
}

void TFakeLeagueClient::Start()
{
    auto& I = *FImpl;
    // Port 0 lets the system pick a free port, which is read back into Port after listen.
    const tcp::endpoint Endpoint(asio::ip::make_address("127.0.0.1"), 0);
    I.Acceptor.open(Endpoint.protocol());
    I.Acceptor.bind(Endpoint);
    I.Acceptor.listen();
    I.Port = I.Acceptor.local_endpoint().port();
    I.Accept();
    // The thread holds its own shared_ptr to the state while run lasts.
    I.Thread = std::thread([Impl = FImpl] { Impl->Io.run(); });
}

void TFakeLeagueClient::Stop()
{
    // Does nothing if Start never ran or Stop already joined the thread, so the destructor may
    // follow an explicit Stop.
    if (!FImpl->Thread.joinable())
        return;
    // The queued handlers hold the state: the loop must end by running out of work, not by a
    // stop that would leave them (and the state) behind.
    asio::post(FImpl->Io, [Impl = FImpl] { Impl->Shutdown(); });
    // Waits up to 10 seconds, polling every 5 ms, for run to return on its own; past the deadline
    // the loop is stopped regardless.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!FImpl->Io.stopped() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    FImpl->Io.stop();
    FImpl->Thread.join();
}

uint16_t TFakeLeagueClient::Port() const
{
    return FImpl->Port;
}

const std::string& TFakeLeagueClient::Password() const
{
    return FImpl->Options.Password;
}

// Affects only requests answered after the call.
void TFakeLeagueClient::SetLoggedIn(bool LoggedIn)
{
    std::lock_guard Guard(FImpl->Lock);
    FImpl->LoggedIn = LoggedIn;
}

// A later call for the same path replaces the earlier answer.
void TFakeLeagueClient::SetAnswer(const std::string& Path, int Status, std::string Body)
{
    std::lock_guard Guard(FImpl->Lock);
    FImpl->Answers[Path] = {Status, std::move(Body)};
}

std::vector<TLeagueClientRequest> TFakeLeagueClient::Requests() const
{
    std::lock_guard Guard(FImpl->Lock);
    return FImpl->Requests;
}

size_t TFakeLeagueClient::SessionCount() const
{
    std::lock_guard Guard(FImpl->Lock);
    return FImpl->Sessions.size();
}

// The timeout is multiplied by TestSupport::TimeScale(); the predicate is checked first, so a
// count already reached returns true at once, and false means the timeout passed.
bool TFakeLeagueClient::WaitForSessions(size_t Count, std::chrono::milliseconds Timeout) const
{
    std::unique_lock Guard(FImpl->Lock);
    return FImpl->Changed.wait_for(Guard, Timeout * TestSupport::TimeScale(),
                                   [&] { return FImpl->Sessions.size() >= Count; });
}

std::string TFakeLeagueClient::UpgradeProtocol() const
{
    std::lock_guard Guard(FImpl->Lock);
    return FImpl->UpgradeProtocol;
}

std::vector<std::string> TFakeLeagueClient::Frames() const
{
    std::lock_guard Guard(FImpl->Lock);
    return FImpl->Frames;
}

bool TFakeLeagueClient::WaitForFrames(size_t Count, std::chrono::milliseconds Timeout) const
{
    std::unique_lock Guard(FImpl->Lock);
    return FImpl->Changed.wait_for(Guard, Timeout * TestSupport::TimeScale(),
                                   [&] { return FImpl->Frames.size() >= Count; });
}

// Wraps the data in a WAMP event array: PushEvent("E", {{"a",1}}) sends [8,"E",{"a":1}].
void TFakeLeagueClient::PushEvent(const std::string& Name, const nlohmann::json& Data)
{
    SendText(nlohmann::json::array({8, Name, Data}).dump());
}

void TFakeLeagueClient::SendText(const std::string& Text)
{
    // Returns once the send is posted; the text reaches only sessions open when the posted call
    // runs.
    FImpl->ForEachSession([Text](TImpl::TSession& S) { S.Send(Text); });
}

void TFakeLeagueClient::DropSessions()
{
    // Open is cleared first so later Send calls skip these sessions; the shutdown and close end
    // the pending read without a websocket close frame.
    FImpl->ForEachSession([](TImpl::TSession& S) {
        S.Open = false;
        beast::error_code Ec;
        beast::get_lowest_layer(S.Ws).socket().shutdown(tcp::socket::shutdown_both, Ec);
        beast::get_lowest_layer(S.Ws).close();
    });
}

} // namespace Fakes
