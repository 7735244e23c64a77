// The only file that includes curl.
#include "Halix/Utils/Http.h"

#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <mutex>

namespace Halix {

// Case-insensitive and linear; the first match wins, and a missing header gives the same empty
// string as an empty value.
std::string THttpResponse::Header(std::string_view Name) const
{
    for (const auto& [Key, Value] : Headers)
        if (SameText(Key, Name))
            return Value;
    return {};
}

void THttpMultipartForm::AddField(std::string Name, std::string Value)
{
    FParts.push_back({std::move(Name), std::move(Value), {}, {}, {}});
}

void THttpMultipartForm::AddTextField(std::string Name, std::string Value, const std::string& Charset,
                                      std::string TransferEncoding)
{
    // The charset ends up in the part's content type, after "text/plain; charset=".
    FParts.push_back({std::move(Name),
                      std::move(Value),
                      {},
                      "text/plain; charset=" + Charset,
                      std::move(TransferEncoding)});
}

void THttpMultipartForm::AddFile(std::string Name, std::filesystem::path FileName, std::string ContentType)
{
    // A part with a file name is sent from that file; SetUpBody looks at FileName before Value.
    FParts.push_back({std::move(Name), {}, std::move(FileName), std::move(ContentType), {}});
}

namespace {

std::once_flag GCurlInit;
std::mutex GUserAgentLock;
std::string GDefaultUserAgent = "Quillane2";

void EnsureCurl()
{
    // call_once makes curl_global_init run a single time however many clients are built on however
    // many threads.
    std::call_once(GCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owners of the C handles of one request.
struct TEasy {
    // Perform checks H for null before any use.
    CURL* H = curl_easy_init();
    ~TEasy() { curl_easy_cleanup(H); }
};
struct TMulti {
    CURLM* H = curl_multi_init();
    ~TMulti() { curl_multi_cleanup(H); }
};
struct TSlist {
    curl_slist* L = nullptr;
    ~TSlist() { curl_slist_free_all(L); }
    // curl_slist_append returns the list's head, which is why L is reassigned.
    void Add(const std::string& S) { L = curl_slist_append(L, S.c_str()); }
};
struct TMime {
    curl_mime* M = nullptr;
    ~TMime() { curl_mime_free(M); }
};

using TClock = std::chrono::steady_clock;

// State the curl callbacks share with the transfer loop (all on the requesting thread).
struct TTransfer {
    CURL* Easy = nullptr;
    THttpResponse* Response = nullptr;
    const THttpClient::TSink* Sink = nullptr;
    // Set when the sink returns false; SetOutcome then reports "Aborted".
    bool SinkRefused = false;
    const THttpClient::TSource* Source = nullptr;
    // Set when the source returns a negative count or more than was asked.
    bool SourceFailed = false;
    curl_off_t UlNow = 0;
    // UlNow/UlTotal and DlNow/DlTotal are the last counts OnProgress saw; Transfer reads them for
    // the caller's progress.
    curl_off_t UlTotal = 0;
    bool HeadersDone = false;
    // The stall clock: every header line, body chunk and change in byte counts moves it forward.
    TClock::time_point LastActivity = TClock::now();
    // Downloaded plus uploaded bytes at the last progress call; -1 so the first call always counts
    // as activity.
    curl_off_t LastNow = -1;
    curl_off_t DlNow = 0;
    curl_off_t DlTotal = 0;

    // The status of the answer received so far, 0 before any status line.
    long Status() const
    {
        long Code = 0;
        curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &Code);
        return Code;
    }
};

size_t OnWrite(char* Data, size_t, size_t Size, void* User)
{
    auto* T = static_cast<TTransfer*>(User);
    T->LastActivity = TClock::now();
    // An error page is never content: keep its start for the message, never pass it on.
    if (T->Status() >= 400) {
        auto& Explanation = T->Response->ErrorBody;
        if (Explanation.size() < THttpResponse::MaxErrorBody)
            Explanation.append(Data, std::min(Size, THttpResponse::MaxErrorBody - Explanation.size()));
        return Size;
    }
    if (T->Sink && *T->Sink) {
        if (!(*T->Sink)(std::string_view(Data, Size))) {
            T->SinkRefused = true;
            // Returning fewer bytes than given makes curl abort the transfer; SinkRefused lets
            // SetOutcome call it "Aborted".
            return 0;
        }
        return Size;
    }
    // Without a sink the whole body is kept in memory.
    T->Response->Body.append(Data, Size);
    return Size;
}

size_t OnHeader(char* Data, size_t, size_t Size, void* User)
{
    auto* T = static_cast<TTransfer*>(User);
    T->LastActivity = TClock::now();
    // Each call brings one header line with its line ending, which TrimRight removes; the blank
    // line closing the headers has no colon and is ignored.
    std::string Line = TrimRight(std::string_view(Data, Size));
    if (StartsText("HTTP/", Line)) {
        // A new answer (after a redirect or a 100 Continue): only the last one's headers count.
        T->Response->StatusLine = Line;
        T->Response->Headers.clear();
    } else if (const size_t Colon = Line.find(':'); Colon != std::string::npos) {
        // Split at the first colon only, so values holding colons stay whole; repeated names are
        // kept in order.
        T->Response->Headers.emplace_back(Trim(Line.substr(0, Colon)), Trim(Line.substr(Colon + 1)));
    }
    return Size;
}

size_t OnRead(char* Buffer, size_t, size_t Size, void* User)
{
    auto* T = static_cast<TTransfer*>(User);
    const int64_t Read = (*T->Source)(Buffer, Size);
    // A count beyond the buffer counts as a failure just like a negative one; the abort code ends
    // the upload.
    if (Read < 0 || static_cast<uint64_t>(Read) > Size) {
        T->SourceFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(Read);
}

int OnProgress(void* User, curl_off_t DlTotal, curl_off_t DlNow, curl_off_t UlTotal, curl_off_t UlNow)
{
    auto* T = static_cast<TTransfer*>(User);
    // Request bytes going out count as activity as much as answer bytes coming in.
    if (DlNow + UlNow != T->LastNow) {
        T->LastNow = DlNow + UlNow;
        T->LastActivity = TClock::now();
    }
    T->DlNow = DlNow;
    T->DlTotal = DlTotal;
    T->UlNow = UlNow;
    T->UlTotal = UlTotal;
    // Always 0; stopping is Transfer's job, not this callback's.
    return 0;
}

} // namespace

struct THttpClient::TImpl {
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string User;
    std::string Password;
    bool BasicAuth = false;
    std::string RootCertificate;
    // Polled by Transfer about every 10 ms, together with the stop token.
    std::function<bool()> Cancelled;
    std::stop_token StopToken;
    TProgress Progress;

    bool IsCancelled() const { return StopToken.stop_requested() || (Cancelled && Cancelled()); }
};

// UserAgent is copied from the process default here; a later SetDefaultUserAgent does not reach
// existing clients.
THttpClient::THttpClient() : UserAgent(DefaultUserAgent()), FImpl(std::make_unique<TImpl>())
{
    EnsureCurl();
}
THttpClient::~THttpClient() = default;
THttpClient::THttpClient(THttpClient&&) noexcept = default;
THttpClient& THttpClient::operator=(THttpClient&&) noexcept = default;

void THttpClient::SetHeader(const std::string& Name, const std::string& Value)
{
    // Case-insensitive replace keeps one entry per header name; new names go at the end, so
    // headers go out in the order first set.
    for (auto& [Key, V] : FImpl->Headers)
        if (SameText(Key, Name)) {
            V = Value;
            return;
        }
    FImpl->Headers.emplace_back(Name, Value);
}

void THttpClient::SetBasicAuthentication(const std::string& User, const std::string& Password)
{
    FImpl->User = User;
    FImpl->Password = Password;
    FImpl->BasicAuth = true;
}

void THttpClient::SetRootCertificate(const std::string& Pem)
{
    FImpl->RootCertificate = Pem;
}
void THttpClient::SetCancel(std::function<bool()> Cancelled)
{
    FImpl->Cancelled = std::move(Cancelled);
}
void THttpClient::SetStopToken(std::stop_token Token)
{
    FImpl->StopToken = std::move(Token);
}
void THttpClient::SetProgress(TProgress Progress)
{
    FImpl->Progress = std::move(Progress);
}

namespace {

// One request as the public methods describe it.
struct TRequest {
    std::string Method;
    // A reference: the request must not outlive the caller's Url string.
    const std::string& Url;
    const std::string* Body = nullptr; // with ContentType: sent as the body
    std::string ContentType;
    const THttpMultipartForm* Form = nullptr;
    const THttpClient::TSink* Sink = nullptr;
    const THttpClient::TSource* Source = nullptr; // with SourceSize: streamed as the body
    int64_t SourceSize = 0;
    bool NoBody = false; // HEAD: no answer body expected

    // Get and Delete pass an empty content type, so their empty Body is never sent; Post and Put
    // turn an empty type into application/octet-stream.
    bool HasBody() const { return Body && !ContentType.empty(); }
};

// Where to, how long to wait, who we are, whom we trust, and the callbacks.
void SetUpConnection(CURL* E, const THttpClient& Client, const THttpClient::TImpl& Impl,
                     const std::string& Url, TTransfer& T, char* ErrorBuffer)
{
    curl_easy_setopt(E, CURLOPT_URL, Url.c_str());
    // Keeps libcurl from raising or catching signals, which matters because requests also run on
    // worker threads.
    curl_easy_setopt(E, CURLOPT_NOSIGNAL, 1L);
    // curl writes its detailed error text here; the buffer must live for the whole transfer, which
    // Perform ensures by keeping it on its stack.
    curl_easy_setopt(E, CURLOPT_ERRORBUFFER, ErrorBuffer);
    // Only the web: a redirect must not lead to file:// or other schemes.
    curl_easy_setopt(E, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(E, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!Client.AcceptEncoding.empty())
        curl_easy_setopt(E, CURLOPT_ACCEPT_ENCODING, Client.AcceptEncoding.c_str());
    curl_easy_setopt(E, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Client.ConnectTimeout));
    curl_easy_setopt(E, CURLOPT_FOLLOWLOCATION, Client.HandleRedirects ? 1L : 0L);
    curl_easy_setopt(E, CURLOPT_MAXREDIRS, static_cast<long>(Client.RedirectMaximum));
    if (!Client.UserAgent.empty())
        curl_easy_setopt(E, CURLOPT_USERAGENT, Client.UserAgent.c_str());
    if (Impl.BasicAuth) {
        curl_easy_setopt(E, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(E, CURLOPT_USERNAME, Impl.User.c_str());
        curl_easy_setopt(E, CURLOPT_PASSWORD, Impl.Password.c_str());
    }
    if (Client.OnlyTls12)
        curl_easy_setopt(E, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                             static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    if (!Impl.RootCertificate.empty()) {
        curl_blob Blob{const_cast<char*>(Impl.RootCertificate.data()), Impl.RootCertificate.size(),
                       CURL_BLOB_COPY};
        curl_easy_setopt(E, CURLOPT_CAINFO_BLOB, &Blob);
    }
    curl_easy_setopt(E, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(E, CURLOPT_WRITEDATA, &T);
    curl_easy_setopt(E, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(E, CURLOPT_HEADERDATA, &T);
    curl_easy_setopt(E, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(E, CURLOPT_XFERINFODATA, &T);
    // Turns on OnProgress, which feeds the stall clock and the progress counts.
    curl_easy_setopt(E, CURLOPT_NOPROGRESS, 0L);
}

// The method, the request headers and the body (a form or bytes). Headers and Mime must live
// until the transfer ends.
void SetUpBody(CURL* E, const THttpClient::TImpl& Impl, const TRequest& R, TTransfer& T, TSlist& Headers,
               TMime& Mime)
{
    // Client headers first; Content-Type and the empty Expect added below follow them.
    for (const auto& [Name, Value] : Impl.Headers)
        Headers.Add(Name + ": " + Value);
    if (R.Form) {
        // Only the first of form, streamed source and byte body is sent.
        Mime.M = curl_mime_init(E);
        for (const auto& P : R.Form->Parts()) {
            curl_mimepart* Part = curl_mime_addpart(Mime.M);
            curl_mime_name(Part, P.Name.c_str());
            if (!P.FileName.empty())
                curl_mime_filedata(Part, P.FileName.string().c_str());
            else
                curl_mime_data(Part, P.Value.data(), P.Value.size());
            if (!P.ContentType.empty())
                curl_mime_type(Part, P.ContentType.c_str());
            if (!P.TransferEncoding.empty())
                curl_mime_encoder(Part, P.TransferEncoding.c_str());
        }
        curl_easy_setopt(E, CURLOPT_MIMEPOST, Mime.M);
        // A 100-continue round trip only costs time against our servers.
        Headers.Add("Expect:");
    } else if (R.Source) {
        // UPLOAD sends the body pulled through OnRead, with SourceSize as its length.
        curl_easy_setopt(E, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(E, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(E, CURLOPT_READDATA, &T);
        curl_easy_setopt(E, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(R.SourceSize));
        if (!R.ContentType.empty())
            Headers.Add("Content-Type: " + R.ContentType);
        Headers.Add("Expect:");
    } else if (R.HasBody()) {
        curl_easy_setopt(E, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(R.Body->size()));
        // The size is set first so COPYPOSTFIELDS copies exactly that many bytes, zero bytes
        // included; the copy means Body need not outlive the setup.
        curl_easy_setopt(E, CURLOPT_COPYPOSTFIELDS, R.Body->c_str());
        Headers.Add("Content-Type: " + R.ContentType);
        Headers.Add("Expect:");
    }
    // HEAD asks for no body; a plain GET resets to GET; POST and a streamed PUT keep the method
    // curl already chose; anything else, such as DELETE or a PUT with a byte body, is sent as a
    // custom method over the body set above.
    if (R.NoBody)
        curl_easy_setopt(E, CURLOPT_NOBODY, 1L);
    else if (R.Method == "GET" && !R.Form && !R.HasBody() && !R.Source)
        curl_easy_setopt(E, CURLOPT_HTTPGET, 1L);
    else if (R.Method != "POST" && !(R.Source && R.Method == "PUT"))
        curl_easy_setopt(E, CURLOPT_CUSTOMREQUEST, R.Method.c_str());
    if (Headers.L)
        curl_easy_setopt(E, CURLOPT_HTTPHEADER, Headers.L);
}

struct TTransferResult {
    std::string Abort; // why we stopped it ourselves; empty when curl finished
    CURLcode Code = CURLE_OK;
};

// Runs the transfer to its end, a stop request or a stall. The multi loop sees a stop request or
// a stall within a few milliseconds instead of at libcurl's one-second progress ticks. The stall
// clock starts once connected, so that the connect time-out and the read time-out do not add up
// to a false alarm.
TTransferResult Transfer(CURLM* Multi, TTransfer& T, const THttpClient& Client,
                         const THttpClient::TImpl& Impl)
{
    TTransferResult Result;
    CURL* E = T.Easy;
    // The multi interface is used for its polling, so the loop can check for a stop request and a
    // stall between short waits.
    curl_multi_add_handle(Multi, E);
    bool Connected = false;
    curl_off_t ReportedNow = -1;
    for (;;) {
        int Running = 0;
        curl_multi_perform(Multi, &Running);
        // An upload reports bytes sent, anything else bytes received.
        const curl_off_t Now = T.Source ? T.UlNow : T.DlNow;
        const curl_off_t Total = T.Source ? T.UlTotal : T.DlTotal;
        // Reported only when the count changed and never for an error answer, whose bytes are not
        // content; an unknown total is passed as -1.
        if (Impl.Progress && Now != ReportedNow && T.Status() < 400) {
            ReportedNow = Now;
            Impl.Progress(Now, Total > 0 ? Total : -1);
        }
        // Checked after the progress call so the final count still gets reported.
        if (Running == 0)
            break;
        if (!Connected) {
            curl_off_t ConnectTime = 0;
            curl_easy_getinfo(E, CURLINFO_CONNECT_TIME_T, &ConnectTime);
            // Non-zero once connected; the stall clock then starts at that moment.
            if (ConnectTime > 0) {
                Connected = true;
                T.LastActivity = TClock::now();
            }
        }
        if (Impl.IsCancelled()) {
            Result.Abort = "Aborted";
            break;
        }
        // A ReadTimeout of 0 or less turns the check off; with 30000, 30 s without any activity
        // ends the transfer as "Read timed out".
        if (Connected && Client.ReadTimeout > 0 &&
            TClock::now() - T.LastActivity > std::chrono::milliseconds(Client.ReadTimeout)) {
            Result.Abort = "Read timed out";
            break;
        }
        // Waits at most 10 ms for socket activity, which bounds how late a stop request or a stall
        // is noticed.
        curl_multi_poll(Multi, nullptr, 0, 10, nullptr);
    }
    // An aborted transfer takes no result code; the status is still read below.
    if (Result.Abort.empty()) {
        int Left = 0;
        while (CURLMsg* Msg = curl_multi_info_read(Multi, &Left))
            if (Msg->msg == CURLMSG_DONE)
                Result.Code = Msg->data.result;
    }
    T.Response->Status = static_cast<int32_t>(T.Status());
    curl_multi_remove_handle(Multi, E);
    return Result;
}

// The one error text of a finished request; an answer that failed keeps no body.
void SetOutcome(THttpResponse& Response, const TTransfer& T, const TTransferResult& Result,
                const char* ErrorBuffer)
{
    // One error wins, in this order: our own abort, the sink, the source, curl's code, then an
    // HTTP status of 400 or more.
    if (!Result.Abort.empty())
        Response.Error = Result.Abort;
    else if (T.SinkRefused)
        Response.Error = "Aborted";
    else if (T.SourceFailed)
        Response.Error = "Reading the request body failed";
    else if (Result.Code != CURLE_OK)
        Response.Error =
            ErrorBuffer[0] ? std::string(ErrorBuffer) : std::string(curl_easy_strerror(Result.Code));
    else if (Response.Status >= 400)
        Response.Error =
            Response.StatusLine.empty() ? "HTTP " + std::to_string(Response.Status) : Response.StatusLine;
    // Clearing the body keeps a partial or failed answer from passing as content.
    if (!Response.Error.empty())
        Response.Body.clear();
}

THttpResponse Perform(const THttpClient& Client, const THttpClient::TImpl& Impl, const TRequest& R)
{
    THttpResponse Response;
    TEasy Easy;
    TMulti Multi;
    // A handle that could not be created leaves no transfer possible; the failure is reported in
    // the response, not thrown.
    if (!Easy.H || !Multi.H) {
        Response.Error = "HTTP client unavailable";
        return Response;
    }
    TTransfer T;
    T.Easy = Easy.H;
    T.Response = &Response;
    T.Sink = R.Sink;
    T.Source = R.Source;
    // Zeroed so SetOutcome can tell an untouched buffer from one curl filled.
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    SetUpConnection(Easy.H, Client, Impl, R.Url, T, ErrorBuffer);
    TSlist Headers;
    TMime Mime;
    SetUpBody(Easy.H, Impl, R, T, Headers, Mime);
    const TTransferResult Result = Transfer(Multi.H, T, Client, Impl);
    SetOutcome(Response, T, Result, ErrorBuffer);
    return Response;
}

} // namespace

THttpResponse THttpClient::Get(const std::string& Url)
{
    return Request("GET", Url, {}, {});
}

THttpResponse THttpClient::Get(const std::string& Url, const TSink& Sink)
{
    // The sink receives the body as it arrives; Response.Body stays empty on success.
    return Perform(
        *this, *FImpl,
        TRequest{
            .Method = "GET", .Url = Url, .Body = nullptr, .ContentType = {}, .Form = nullptr, .Sink = &Sink});
}

THttpResponse THttpClient::Post(const std::string& Url, const std::string& Body,
                                const std::string& ContentType)
{
    // An empty content type would leave the body unsent (see TRequest::HasBody), so octet-stream
    // stands in for it.
    return Request("POST", Url, Body, ContentType.empty() ? "application/octet-stream" : ContentType);
}

THttpResponse THttpClient::Post(const std::string& Url, const THttpMultipartForm& Form)
{
    return Perform(*this, *FImpl,
                   TRequest{.Method = "POST",
                            .Url = Url,
                            .Body = nullptr,
                            .ContentType = {},
                            .Form = &Form,
                            .Sink = nullptr});
}

THttpResponse THttpClient::Put(const std::string& Url, const std::string& Body,
                               const std::string& ContentType)
{
    return Request("PUT", Url, Body, ContentType.empty() ? "application/octet-stream" : ContentType);
}

THttpResponse THttpClient::Put(const std::string& Url, const TSource& Source, int64_t Size,
                               const std::string& ContentType)
{
    // With an empty ContentType no Content-Type header is added for the streamed body.
    return Perform(*this, *FImpl,
                   TRequest{.Method = "PUT",
                            .Url = Url,
                            .Body = nullptr,
                            .ContentType = ContentType,
                            .Form = nullptr,
                            .Sink = nullptr,
                            .Source = &Source,
                            .SourceSize = Size});
}

THttpResponse THttpClient::Head(const std::string& Url)
{
    return Perform(*this, *FImpl,
                   TRequest{.Method = "HEAD",
                            .Url = Url,
                            .Body = nullptr,
                            .ContentType = {},
                            .Form = nullptr,
                            .Sink = nullptr,
                            .NoBody = true});
}

THttpResponse THttpClient::Delete(const std::string& Url)
{
    return Request("DELETE", Url, {}, {});
}

THttpResponse THttpClient::Request(const std::string& Method, const std::string& Url, const std::string& Body,
                                   const std::string& ContentType)
{
    return Perform(*this, *FImpl,
                   TRequest{.Method = Method,
                            .Url = Url,
                            .Body = &Body,
                            .ContentType = ContentType,
                            .Form = nullptr,
                            .Sink = nullptr});
}

void SetDefaultUserAgent(const std::string& UserAgent)
{
    std::lock_guard Lock(GUserAgentLock);
    // Reaches only clients created afterwards.
    GDefaultUserAgent = UserAgent;
}

std::string DefaultUserAgent()
{
    std::lock_guard Lock(GUserAgentLock);
    return GDefaultUserAgent;
}

std::string UrlEncode(std::string_view Text, bool KeepSlashes)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Result;
    Result.reserve(Text.size());
    for (const char C : Text) {
        const auto U = static_cast<unsigned char>(C);
        // Only letters, digits and "-_.~" (and "/" with KeepSlashes) stay as they are; every other
        // byte, each byte of a UTF-8 sequence included, becomes %XX in uppercase hex, so a space
        // gives %20.
        const bool Plain = (U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z') || (U >= '0' && U <= '9') ||
                           C == '-' || C == '_' || C == '.' || C == '~' || (KeepSlashes && C == '/');
        if (Plain) {
            Result += C;
        } else {
            Result += '%';
            Result += Hex[U >> 4];
            Result += Hex[U & 15];
        }
    }
    return Result;
}

THttpClient NewHttpClient()
{
    return THttpClient();
}

std::string GetText(const std::string& Url, const std::string& Default, int32_t Attempts,
                    int32_t RetryDelayMs)
{
    auto Client = NewHttpClient();
    Client.HandleRedirects = true;
    // Stopping this token ends a running request within about 10 ms (see Transfer).
    Client.SetStopToken(CurrentStopToken());
    for (int32_t Attempt = 0; Attempt < Attempts; ++Attempt) {
        // No wait before the first attempt; a false return from the sleep ends the retries and
        // Default is returned.
        if (Attempt > 0 && !InterruptibleSleep(RetryDelayMs))
            break;
        auto Response = Client.Get(Url);
        // Any failed answer, error statuses included, is tried again up to Attempts times in all;
        // Attempts of 0 or less returns Default at once.
        if (Response.Ok())
            return Response.Body;
    }
    return Default;
}

void FetchToMainThread(const std::string& Url, std::function<void(std::string Bytes)> OnLoaded)
{
    struct TResult {
        std::atomic<bool> Ok{false};
        std::string Bytes;
    };
    // Shared by both lambdas; Ok is stored after Bytes, so the main-thread side only reads Bytes
    // once they are complete.
    auto Result = std::make_shared<TResult>();
    auto* Thread = TManagedThread::Create(
        [Url, Result] {
            auto Client = NewHttpClient();
            Client.HandleRedirects = true;
            Client.SetStopToken(CurrentStopToken());
            auto Response = Client.Get(Url);
            // Nothing is kept when the thread was told to terminate during the fetch.
            if (Response.Ok() && !CurrentThreadTerminated()) {
                Result->Bytes = std::move(Response.Body);
                Result->Ok = true;
            }
        },
        // The end notification runs on the main thread, after the fetch.
        [Result, OnLoaded = std::move(OnLoaded)] {
            // OnLoaded is skipped after a failure and while the application shuts down, so it only
            // ever receives a full body.
            if (Result->Ok && OnLoaded && !ApplicationTerminating())
                OnLoaded(std::move(Result->Bytes));
        });
    Thread->Start();
}

} // namespace Halix
