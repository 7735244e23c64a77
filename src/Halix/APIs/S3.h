#pragma once
// A storage bucket of an S3-compatible service, reached path-style (endpoint + "/" + bucket +
// "/" + key) with requests signed by the REST authentication of signature version 2. Files go
// to and from disk in pieces: a transfer never holds the object in memory.
//
// Requests block the calling thread (a worker thread); each makes its own HTTP client, and one
// bucket may serve several threads. A transfer stops when the program terminates or the managed
// thread it runs on is asked to stop. Neither the secret key nor a request's Authorization value
// ever appears in an error message, ErrorDetails or the log.
#include "Halix/Utils/DateTime.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Halix {

struct THttpResponse;

// A progress control of the front end. Its calls come on the main thread.
class IProgressBar {
  public:
    virtual ~IProgressBar() = default;
    virtual void SetRange(int64_t Maximum) = 0; // the minimum is 0
    virtual void SetPosition(int64_t Position) = 0;
};

// A refused or failed bucket request. Status is the HTTP status, 0 when no answer came.
class ES3Error : public std::runtime_error {
  public:
    ES3Error(const std::string& Message, int32_t Status) : std::runtime_error(Message), Status(Status) {}
    int32_t Status;
};

class TS3Bucket {
  public:
    // Endpoint: the service's base address ("https://s3.example.com", no trailing "/").
    TS3Bucket(std::string Endpoint, std::string PublicKey, std::string PrivateKey, std::string BucketName);

    const std::string& Endpoint() const { return FEndpoint; }
    const std::string& PublicKey() const { return FPublicKey; }
    const std::string& BucketName() const { return FBucketName; }
    // Why the last refused (403) request was refused: the server's answer, the Unix time, the
    // Date sent, the resource and the string that was signed; empty before any refusal.
    std::string ErrorDetails() const;

    // Progress: when InitialProgress is -1 the bar gets the range 0 ... object size and the
    // position 0 at the start; otherwise the caller has set the range. During the transfer the
    // position is InitialProgress (0 for -1) + the bytes transferred so far.
    //
    // Writes the object's bytes to Out and returns their number; throws ES3Error.
    int64_t GetObject(const std::string& Key, std::ostream& Out,
                      const std::shared_ptr<IProgressBar>& ProgressBar = nullptr,
                      int64_t InitialProgress = -1);
    // As GetObject into FileName, which appears (or is replaced) only once the whole object is in.
    void DownloadToFile(const std::string& Key, const std::filesystem::path& FileName,
                        const std::shared_ptr<IProgressBar>& ProgressBar = nullptr,
                        int64_t InitialProgress = -1);
    // Uploads In from its start to its end; throws ES3Error.
    void PutObject(std::istream& In, const std::string& Key,
                   const std::shared_ptr<IProgressBar>& ProgressBar = nullptr);
    // The object's length from a HEAD request; -1 on any failure (never throws). Status (when
    // given) receives the answer's HTTP status, 0 when none came: 404 tells a missing object
    // from a bucket that could not be asked.
    int64_t ObjectSize(const std::string& Key, int32_t* Status = nullptr);

    // The pieces of the signature, for the tests and for messages.
    // "/" + bucket + "/" + the key with every byte outside A-Z a-z 0-9 - _ . ~ / percent-encoded.
    std::string Resource(const std::string& Key) const;
    // Verb, empty Content-MD5, empty Content-Type, Date and resource, joined by line feeds.
    static std::string StringToSign(std::string_view Verb, std::string_view Date, std::string_view Resource);
    // "AWS " + access key id + ":" + Base64(HMAC-SHA1(secret key, StringToSign)).
    std::string Authorization(std::string_view StringToSign) const;
    // RFC 1123 with English names whatever the user's language: "Tue, 15 Dec 2026 07:25:15 GMT".
    static std::string HttpDate(TDateTime Utc);

  private:
    struct TSigned;
    TSigned Sign(std::string_view Verb, const std::string& Key) const;
    [[noreturn]] void Fail(std::string_view Verb, const std::string& Key, const TSigned& Request,
                           const THttpResponse& Response);

    std::string FEndpoint;
    std::string FPublicKey;
    std::string FPrivateKey;
    std::string FBucketName;
    mutable std::mutex FLock; // guards FErrorDetails
    std::string FErrorDetails;
};

} // namespace Halix
