/*
 * Reads, writes and sizes objects in an S3-style bucket over HTTP, signing each request in the AWS
 * signature version 2 manner with HMAC-SHA1. Sign checks the key and builds the resource path, the
 * date and the string to sign, and Authorization turns that string into the header. GetObject,
 * PutObject and ObjectSize each sign first, then send through a client from NewBucketClient, which
 * stops on thread stop or application termination and reports progress through a
 * TProgressReporter. Failed answers go to Fail, which keeps a redacted copy of a 403 answer under
 * FLock for ErrorDetails and throws ES3Error.
 */
#include "Halix/APIs/S3.h"

#include "Halix/Utils/Base64.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/ThreadManager.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <istream>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <ostream>

namespace Halix {

namespace {

// Moves a progress bar on the main thread, often enough to look smooth and seldom enough not
// to flood the main thread with a 100 MB transfer.
class TProgressReporter {
  public:
    // Initial is the bar's position before this transfer; -1 means the bar's range is still to be
    // set from this transfer's total.
    TProgressReporter(std::shared_ptr<IProgressBar> Bar, int64_t Initial)
        : FBar(std::move(Bar)), FInitial(Initial)
    {
    }

    void Update(int64_t Done, int64_t Total)
    {
        if (!FBar)
            return;
        // Runs once, when the total first becomes known or the first bytes arrive; a Total below 0
        // means the size is unknown.
        if (!FStarted && (Total >= 0 || Done > 0)) {
            FStarted = true;
            // Only a fresh bar (Initial -1) gets its range and position reset; otherwise the
            // caller's range stands and positions are offset from Initial.
            if (FInitial == -1 && Total >= 0)
                Queue([Bar = FBar, Total] {
                    Bar->SetRange(Total);
                    Bar->SetPosition(0);
                });
        }
        // The step is 0.5% of the total but at least 64 KiB. For example, 100 MB gives
        // 500,000-byte steps, about 200 updates; 1 MB gives 5,000, which is raised to 65,536; an
        // unknown total of -1 gives 0, which is also raised to 65,536.
        const int64_t Step = std::max<int64_t>(Total / 200, 64 * 1024);
        // The final call (Done == Total) is always shown, so the bar ends full.
        if (Done - FLastShown < Step && Done != Total)
            return;
        FLastShown = Done;
        // The lambda holds its own copy of the shared pointer, so the bar outlives this reporter
        // while the update waits in the queue.
        Queue([Bar = FBar, Position = std::max<int64_t>(FInitial, 0) + Done] { Bar->SetPosition(Position); });
    }

  private:
    std::shared_ptr<IProgressBar> FBar;
    int64_t FInitial;
    bool FStarted = false;
    int64_t FLastShown = -1;
};

// The client keeps a reference to Progress, so the reporter must outlive every request; each
// caller keeps it as a local beside the client.
THttpClient NewBucketClient(TProgressReporter& Progress)
{
    auto Client = NewHttpClient();
    Client.SetStopToken(CurrentStopToken());
    Client.SetCancel([] { return ApplicationTerminating() || CurrentThreadTerminated(); });
    Client.SetProgress([&Progress](int64_t Done, int64_t Total) { Progress.Update(Done, Total); });
    return Client;
}

// Replaces every occurrence of Secret in Text.
void Redact(std::string& Text, std::string_view Secret)
{
    if (Secret.empty())
        return;
    // The search resumes 3 characters past the match, just beyond the "***" inserted there, so it
    // never rescans its own replacement.
    for (size_t Pos = Text.find(Secret); Pos != std::string::npos; Pos = Text.find(Secret, Pos + 3))
        Text.replace(Pos, Secret.size(), "***");
}

} // namespace

struct TS3Bucket::TSigned {
    std::string Url;
    std::string Resource;
    std::string Date;
    std::string StringToSign;
    std::string Authorization;
};

TS3Bucket::TS3Bucket(std::string Endpoint, std::string PublicKey, std::string PrivateKey,
                     std::string BucketName)
    : FEndpoint(std::move(Endpoint)), FPublicKey(std::move(PublicKey)), FPrivateKey(std::move(PrivateKey)),
      FBucketName(std::move(BucketName))
{
    // Trailing slashes are removed because Resource begins with "/", so Endpoint + Resource gives
    // a single slash.
    while (!FEndpoint.empty() && FEndpoint.back() == '/')
        FEndpoint.pop_back();
}

std::string TS3Bucket::ErrorDetails() const
{
    // Fail writes FErrorDetails from whichever thread made the request, so it is read under the
    // same lock.
    std::lock_guard Lock(FLock);
    return FErrorDetails;
}

std::string TS3Bucket::Resource(const std::string& Key) const
{
    // The same encoded path is both signed and put into the URL, so the two cannot differ.
    return "/" + FBucketName + "/" + UrlEncode(Key, true);
}

std::string TS3Bucket::StringToSign(std::string_view Verb, std::string_view Date, std::string_view Resource)
{
    std::string S(Verb);
    // The two empty lines are the Content-MD5 and Content-Type fields, both signed as empty;
    // PutObject therefore sends an empty Content-Type.
    S += "\n\n\n";
    S += Date;
    S += '\n';
    S += Resource;
    return S;
}

std::string TS3Bucket::Authorization(std::string_view StringToSign) const
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> Digest{};
    unsigned int Length = 0;
    // Keyed with the private key; for SHA-1, Length comes back as 20.
    HMAC(EVP_sha1(), FPrivateKey.data(), static_cast<int>(FPrivateKey.size()),
         reinterpret_cast<const unsigned char*>(StringToSign.data()), StringToSign.size(), Digest.data(),
         &Length);
    return "AWS " + FPublicKey + ":" +
           Base64Encode(std::string_view(reinterpret_cast<const char*>(Digest.data()), Length));
}

std::string TS3Bucket::HttpDate(TDateTime Utc)
{
    static constexpr const char* Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const TDateParts P = DecodeDateTime(Utc);
    // 1970-01-01 was a Thursday.
    const int64_t DaysSince1970 = Utc.Ms >= 0 ? Utc.Ms / 86400000 : (Utc.Ms - 86399999) / 86400000;
    // The second modulo keeps the index within 0 to 6 when DaysSince1970 is negative.
    const int64_t WeekDay = ((4 + DaysSince1970) % 7 + 7) % 7;
    const auto Two = [](int32_t V) { return std::string(V < 10 ? "0" : "") + std::to_string(V); };
    // The month is clamped so the table index always stays in range.
    return std::string(Days[WeekDay]) + ", " + Two(P.Day) + " " + Months[std::clamp(P.Month, 1, 12) - 1] +
           " " + std::to_string(P.Year) + " " + Two(P.Hour) + ":" + Two(P.Minute) + ":" + Two(P.Second) +
           " GMT";
}

TS3Bucket::TSigned TS3Bucket::Sign(std::string_view Verb, const std::string& Key) const
{
    // Keys come from replay names, which come from outside: nothing that could climb out of the
    // bucket or break the request line.
    if (Key.empty() || Key.front() == '/')
        throw ES3Error("Invalid object key \"" + Key + "\"", 0);
    // Checks each segment between slashes. For example, "a/../b" fails at its second segment,
    // while "a/b" passes both.
    size_t Start = 0;
    for (;;) {
        const size_t End = Key.find('/', Start);
        const std::string_view Segment(Key.data() + Start,
                                       (End == std::string::npos ? Key.size() : End) - Start);
        if (Segment == "." || Segment == "..")
            throw ES3Error("Invalid object key \"" + Key + "\"", 0);
        if (End == std::string::npos)
            break;
        Start = End + 1;
    }
    TSigned R;
    R.Resource = Resource(Key);
    R.Url = FEndpoint + R.Resource;
    // The date is taken once, at signing, and the same string goes into both the header and the
    // signature.
    R.Date = HttpDate(NowUtc());
    R.StringToSign = StringToSign(Verb, R.Date, R.Resource);
    R.Authorization = Authorization(R.StringToSign);
    return R;
}

void TS3Bucket::Fail(std::string_view Verb, const std::string& Key, const TSigned& Request,
                     const THttpResponse& Response)
{
    // Only a 403 answer records details: up to 4096 bytes of the redacted answer, then the local
    // Unix time, the signed date, the resource and the string to sign, separated by CRLF, so the
    // server's view can be compared with what was signed.
    if (Response.Status == 403) {
        std::string Answer = Response.ErrorBody.substr(0, 4096);
        // Error answers may echo what was sent; the signature and the secret stay with us.
        Redact(Answer, Request.Authorization);
        // Also removes the signature on its own, the part after "key:" in the header.
        Redact(Answer, Request.Authorization.substr(Request.Authorization.find(':') + 1));
        Redact(Answer, FPrivateKey);
        std::lock_guard Lock(FLock);
        FErrorDetails = Answer + "\r\n" + std::to_string(ToUnixSeconds(NowUtc())) + "\r\n" + Request.Date +
                        "\r\n" + Request.Resource + "\r\n" + Request.StringToSign;
    }
    throw ES3Error("S3 " + std::string(Verb) + " " + Key + ": " + Response.Error, Response.Status);
}

int64_t TS3Bucket::GetObject(const std::string& Key, std::ostream& Out,
                             const std::shared_ptr<IProgressBar>& ProgressBar, int64_t InitialProgress)
{
    const TSigned R = Sign("GET", Key);
    TProgressReporter Progress(ProgressBar, InitialProgress);
    auto Client = NewBucketClient(Progress);
    Client.SetHeader("Date", R.Date);
    Client.SetHeader("Authorization", R.Authorization);
    int64_t Written = 0;
    bool WriteFailed = false;
    // The sink marks a failed stream, so the error thrown names the local write rather than the
    // server's response; it is checked before the response status.
    const THttpResponse Response = Client.Get(R.Url, [&](std::string_view Data) {
        Out.write(Data.data(), static_cast<std::streamsize>(Data.size()));
        if (!Out) {
            WriteFailed = true;
            return false;
        }
        Written += static_cast<int64_t>(Data.size());
        return true;
    });
    if (WriteFailed)
        throw ES3Error("S3 GET " + Key + ": writing the object failed", Response.Status);
    if (!Response.Ok())
        Fail("GET", Key, R, Response);
    return Written;
}

void TS3Bucket::DownloadToFile(const std::string& Key, const std::filesystem::path& FileName,
                               const std::shared_ptr<IProgressBar>& ProgressBar, int64_t InitialProgress)
{
    // The download goes to a sibling ".part" file, and FileName is replaced only after every byte
    // has been written.
    const std::filesystem::path Part = FileName.string() + ".part";
    try {
        {
            std::ofstream Out(Part, std::ios::binary | std::ios::trunc);
            if (!Out)
                throw ES3Error("Cannot create " + Part.string(), 0);
            GetObject(Key, Out, ProgressBar, InitialProgress);
            // Closing flushes the stream, so write errors that appear only on the flush are caught
            // before the rename.
            Out.close();
            if (!Out)
                throw ES3Error("Writing " + Part.string() + " failed", 0);
        }
        std::string Error;
        if (!ReplaceFileAtomically(Part, FileName, &Error))
            throw ES3Error(Error, 0);
    } catch (...) {
        std::error_code Ignored;
        std::filesystem::remove(Part, Ignored);
        throw;
    }
}

void TS3Bucket::PutObject(std::istream& In, const std::string& Key,
                          const std::shared_ptr<IProgressBar>& ProgressBar)
{
    const TSigned R = Sign("PUT", Key);
    // clear() resets an earlier end-of-file so the seeks work. The size is measured at the end,
    // and the stream is rewound so the whole content is sent from its start.
    In.clear();
    In.seekg(0, std::ios::end);
    const std::streamoff Size = In.tellg();
    In.seekg(0, std::ios::beg);
    if (Size < 0 || !In)
        throw ES3Error("S3 PUT " + Key + ": the data to upload cannot be read", 0);
    TProgressReporter Progress(ProgressBar, -1);
    auto Client = NewBucketClient(Progress);
    Client.SetHeader("Date", R.Date);
    Client.SetHeader("Authorization", R.Authorization);
    // Returns at most Wanted bytes, a shorter count at the end of the data, and -1 only when the
    // stream is bad. Reaching the end sets failbit, not badbit, so the last partial read still
    // reports its count.
    const THttpClient::TSource Source = [&In](char* Buffer, size_t Wanted) -> int64_t {
        In.read(Buffer, static_cast<std::streamsize>(Wanted));
        if (In.bad())
            return -1;
        return static_cast<int64_t>(In.gcount());
    };
    // Content-Type is signed as empty: curl must not add one of its own.
    const THttpResponse Response = Client.Put(R.Url, Source, static_cast<int64_t>(Size), "");
    if (!Response.Ok())
        Fail("PUT", Key, R, Response);
}

// Returns -1 on any failure. Status receives the HTTP status, or stays 0 when no request was made,
// as when Sign rejects the key.
int64_t TS3Bucket::ObjectSize(const std::string& Key, int32_t* Status)
{
    if (Status)
        *Status = 0;
    try {
        const TSigned R = Sign("HEAD", Key);
        // A reporter with a null bar ignores every update.
        TProgressReporter None(nullptr, -1);
        auto Client = NewBucketClient(None);
        Client.SetHeader("Date", R.Date);
        Client.SetHeader("Authorization", R.Authorization);
        const THttpResponse Response = Client.Head(R.Url);
        if (Status)
            *Status = Response.Status;
        if (!Response.Ok())
            return -1;
        const std::string Length = Response.Header("Content-Length");
        int64_t Value = -1;
        const auto [End, Error] = std::from_chars(Length.data(), Length.data() + Length.size(), Value);
        // Content-Length must consist wholly of digits; "12a" or an empty header both give -1.
        return Error == std::errc() && End == Length.data() + Length.size() && Value >= 0 ? Value : -1;
    } catch (const ES3Error&) {
        return -1;
    }
}

} // namespace Halix
