#pragma once
// The program's HTTP client. Every client is made by NewHttpClient: compressed answers decoded,
// TLS, "Accept-Encoding: deflate, gzip", connect and read time-outs of 5000 ms, the program's
// user agent. libcurl stays inside Http.cpp; no curl type appears here.
//
// Two rules every caller can rely on:
// - an answer with a status of 400 or more is a failure: its body is never handed out as content;
// - ReadTimeout is a stall time-out (no byte sent or received for that long), never a limit on
//   the whole transfer, so a large download on a slow line completes.
// A client is used by one thread at a time; each request blocks that thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Halix {

struct THttpResponse {
    int32_t Status = 0;     // 0 when no answer came
    std::string StatusLine; // "HTTP/1.1 404 Not Found"
    std::string Body;       // empty for failed requests and when a sink took the body
    // The start (up to MaxErrorBody bytes) of the body of an answer of 400 or more: the server's
    // explanation, for messages only.
    std::string ErrorBody;
    static constexpr size_t MaxErrorBody = 64 * 1024;
    std::vector<std::pair<std::string, std::string>> Headers; // of the final answer
    std::string Error; // empty on success; the message of the failure otherwise
    bool Ok() const { return Error.empty(); }
    // The first header of that name (case-insensitive), or empty.
    std::string Header(std::string_view Name) const;
};

// A multipart/form-data body, sent in the order the parts were added.
class THttpMultipartForm {
  public:
    struct TPart {
        std::string Name;
        std::string Value;              // field text, unused for files
        std::filesystem::path FileName; // set for file parts
        std::string ContentType;        // empty: none sent
        std::string TransferEncoding;   // empty: none sent
    };
    // A plain field with no part headers.
    void AddField(std::string Name, std::string Value);
    // A text field with "Content-Type: text/plain; charset=<Charset>" and the transfer encoding.
    void AddTextField(std::string Name, std::string Value, const std::string& Charset,
                      std::string TransferEncoding);
    // A file, sent under its own file name; read when the request is sent.
    void AddFile(std::string Name, std::filesystem::path FileName,
                 std::string ContentType = "application/octet-stream");
    const std::vector<TPart>& Parts() const { return FParts; }

  private:
    std::vector<TPart> FParts;
};

class THttpClient {
  public:
    // Receives body bytes as they arrive; false aborts the transfer.
    using TSink = std::function<bool(std::string_view)>;
    // Fills Buffer with up to Size bytes of a request body; 0 at its end, -1 on failure (the
    // request then fails).
    using TSource = std::function<int64_t(char* Buffer, size_t Size)>;
    // Bytes transferred so far and the total (-1 when unknown): the answer's bytes received, or
    // for a request with a TSource body the bytes sent. Requesting thread.
    using TProgress = std::function<void(int64_t Received, int64_t Total)>;

    THttpClient();
    ~THttpClient();
    THttpClient(THttpClient&&) noexcept;
    THttpClient& operator=(THttpClient&&) noexcept;

    // Settings, changed by callers after NewHttpClient as needed.
    int32_t ConnectTimeout = 5000; // ms
    int32_t ReadTimeout = 5000;    // ms without any byte; 0 = none
    bool HandleRedirects = false;
    int32_t RedirectMaximum = 15;
    std::string UserAgent;
    std::string AcceptEncoding = "deflate, gzip";
    // Speak TLS 1.2 and no other version (the League client's API asks for exactly that).
    bool OnlyTls12 = false;

    // Replaces a request header of that name (added to every request of this client).
    void SetHeader(const std::string& Name, const std::string& Value);
    void SetBasicAuthentication(const std::string& User, const std::string& Password);
    // Trust only this PEM root certificate (the League client's own) for this client.
    void SetRootCertificate(const std::string& Pem);
    // The transfer aborts (Error "Aborted") soon after Cancelled() turns true or the token stops.
    void SetCancel(std::function<bool()> Cancelled);
    void SetStopToken(std::stop_token Token);
    void SetProgress(TProgress Progress);

    THttpResponse Get(const std::string& Url);
    // The body goes to Sink instead of the response (only for answers below 400).
    THttpResponse Get(const std::string& Url, const TSink& Sink);
    THttpResponse Post(const std::string& Url, const std::string& Body, const std::string& ContentType);
    THttpResponse Post(const std::string& Url, const THttpMultipartForm& Form);
    THttpResponse Put(const std::string& Url, const std::string& Body, const std::string& ContentType);
    // Sends Size bytes taken from Source as they go out: a large file never sits in memory.
    THttpResponse Put(const std::string& Url, const TSource& Source, int64_t Size,
                      const std::string& ContentType);
    // The answer's status and headers only.
    THttpResponse Head(const std::string& Url);
    THttpResponse Delete(const std::string& Url);
    // Any method; Body and ContentType are sent when ContentType is not empty.
    THttpResponse Request(const std::string& Method, const std::string& Url, const std::string& Body,
                          const std::string& ContentType);

    struct TImpl; // the transfer's state, in Http.cpp

  private:
    std::unique_ptr<TImpl> FImpl;
};

// The user agent of every new client; the program sets it once at start-up.
void SetDefaultUserAgent(const std::string& UserAgent);
std::string DefaultUserAgent();

// Percent-encodes every byte outside A-Z a-z 0-9 - _ . ~ (and "/" when KeepSlashes): for names
// and search terms in a URL, and object keys in a path.
std::string UrlEncode(std::string_view Text, bool KeepSlashes = false);

// The one way to make an HTTP client.
THttpClient NewHttpClient();

// GET with redirects followed; up to Attempts tries, RetryDelayMs apart; the first successful
// body, or Default. Blocks: call it on a worker thread. The wait between tries ends early when
// the calling thread is asked to stop.
std::string GetText(const std::string& Url, const std::string& Default, int32_t Attempts = 3,
                    int32_t RetryDelayMs = 1000);

// Fetches Url on a managed thread and hands the bytes to OnLoaded on the main thread; nothing
// is called when the fetch fails or the program stops meanwhile. The UI turns the bytes into a
// picture (this is the fetch half of loading a picture into an image control).
void FetchToMainThread(const std::string& Url, std::function<void(std::string Bytes)> OnLoaded);

} // namespace Halix
