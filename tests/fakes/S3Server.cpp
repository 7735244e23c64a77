#include "fakes/S3Server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <sys/wait.h>
#include <thread>

namespace Fakes {

namespace {

std::filesystem::path S3rverRoot()
{
    const char* Dir = std::getenv("QUILLANE_S3RVER_DIR");
    return Dir && *Dir ? Dir : "/opt/quillane2/s3rver";
}

} // namespace

TS3Server::TS3Server(std::string Bucket) : FBucket(std::move(Bucket))
{
    const auto Root = S3rverRoot();
    if (!std::filesystem::exists(Root / "node_modules" / "s3rver" / "bin" / "s3rver.js")) {
        FProblem = "s3rver is not installed in " + Root.string() + ": run scripts/install-deps";
        return;
    }
    const auto Log = FData / "s3rver.log";
    std::filesystem::create_directories(FData / "objects");
    FPid = TestSupport::Spawn({"/usr/bin/node",
                               std::string(QUILLANE_SOURCE_DIR) + "/tests/fakes/s3rver/start.js",
                               Root.string(), "-d", (FData / "objects").string(), "-a", "127.0.0.1", "-p",
                               "0", "-s", "--configure-bucket", FBucket},
                              TestSupport::CurrentEnvironment(), Log);
    if (FPid <= 0) {
        FProblem = "cannot start /usr/bin/node";
        return;
    }
    // Node starts slowly on a loaded machine: wait for the line that names the port.
    const std::regex Listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    const auto Deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30 * TestSupport::TimeScale());
    while (std::chrono::steady_clock::now() < Deadline) {
        std::smatch M;
        const std::string Output = TestSupport::ReadAll(Log);
        if (std::regex_search(Output, M, Listening)) {
            FEndpoint = "http://127.0.0.1:" + M[1].str();
            return;
        }
        int Status = 0;
        if (::waitpid(FPid, &Status, WNOHANG) == FPid) {
            FPid = 0;
            FProblem = "s3rver ended at start: " + Output;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FProblem = "s3rver did not start listening: " + TestSupport::ReadAll(Log);
}

TS3Server::~TS3Server()
{
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        TestSupport::WaitExit(FPid, std::chrono::seconds(10)); // kills it when it hangs
    }
}

} // namespace Fakes
