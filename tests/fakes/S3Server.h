#pragma once
// The S3-compatible server s3rver (npm, see tests/fakes/s3rver/) as a child process on 127.0.0.1
// and a port of its choosing, with one bucket and a data folder of its own. It checks signature
// version 2 with the account "S3RVER" / "S3RVER" (started through s3rver/start.js, which fixes
// its reading of the Date). scripts/install-deps installs it into
// /opt/quillane2/s3rver (QUILLANE_S3RVER_DIR overrides); it runs on the machine's Node.js.
#include "TestSupport.h"

#include <string>
#include <sys/types.h>

namespace Fakes {

class TS3Server {
  public:
    static constexpr const char* AccessKey = "S3RVER";
    static constexpr const char* SecretKey = "S3RVER";

    explicit TS3Server(std::string Bucket = "quillane-test");
    ~TS3Server();
    TS3Server(const TS3Server&) = delete;
    TS3Server& operator=(const TS3Server&) = delete;

    // Empty when the server could not be started; Problem() then says why.
    const std::string& Endpoint() const { return FEndpoint; }
    const std::string& Bucket() const { return FBucket; }
    const std::string& Problem() const { return FProblem; }
    // Where the server keeps the bucket's objects.
    const std::filesystem::path& DataFolder() const { return FData.Path(); }

  private:
    TestSupport::TTempDir FData;
    std::string FBucket;
    std::string FEndpoint;
    std::string FProblem;
    pid_t FPid = 0;
};

} // namespace Fakes
