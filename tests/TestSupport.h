#pragma once
// Helpers shared by every test executable.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

// A fresh folder below the system's temporary folder, removed when the object dies.
class TTempDir {
  public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::string& Name) const { return FPath / Name; }

  private:
    std::filesystem::path FPath;
};

std::filesystem::path FixturePath(const std::string& Relative);
std::string ReadAll(const std::filesystem::path& File);
void WriteAll(const std::filesystem::path& File, const std::string& Bytes);

// How much slower than a plain build this run is allowed to be (QUILLANE_TEST_TIME_SCALE,
// default 1; the sanitizer runs set it): bounds on elapsed time are multiplied by it.
int TimeScale();

// Whether something accepts connections on 127.0.0.1:Port.
bool PortAnswers(uint16_t Port);
// The first of Count consecutive loopback ports that nothing holds right now, below the range the
// system hands out for outgoing connections: for programs that search a block of ports from a
// configurable start, so that tests do not depend on which ports other programs hold.
uint16_t FreePortBlock(int Count);

// This process's environment as "NAME=value" texts, to extend for a child.
std::vector<std::string> CurrentEnvironment();
// Starts Argv[0] with Argv and exactly Env; stdout and stderr go to Output when one is given.
// Returns the child's pid, or 0 when it could not be started.
pid_t Spawn(const std::vector<std::string>& Argv, const std::vector<std::string>& Env,
            const std::filesystem::path& Output = {});
// The child's exit status (128 + signal when a signal ended it), or -1 when it did not end
// within Timeout, in which case it is killed. Signal receives the ending signal or 0.
int WaitExit(pid_t Pid, std::chrono::milliseconds Timeout, int* Signal = nullptr);

} // namespace TestSupport
