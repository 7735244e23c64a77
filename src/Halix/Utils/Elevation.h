#pragma once
// Rights of the running process, and the restart with more of them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Halix {

// ProcessId −2 means the own process. On Linux "elevated" means running as root (effective
// uid 0). True also when the process cannot be queried, so that callers never loop into
// restart after restart for a process they cannot see.
bool IsElevated(int64_t ProcessId = -2);

// Starts the own executable again with more rights and the current arguments plus "--e"
// (on Linux through pkexec, keeping the variables a desktop program needs to reach the user's
// session). Runs once per process: a second call does nothing and returns false. True when the
// elevated copy was started; then OnStarted (when set) runs, on a background thread. On false,
// Error (when given) receives why, in words for the user.
bool AcquireElevation(const std::function<void()>& OnStarted = {}, std::string* Error = nullptr);

// The program that performs the elevated start ("pkexec" found on PATH when empty). Tests put
// a stand-in here; it receives the same arguments pkexec would.
void SetElevationLauncher(std::string Launcher);
// The argument list the launcher receives for Args (the own arguments without argv[0]).
std::vector<std::string> ElevatedCommand(const std::string& Executable, const std::vector<std::string>& Args);
// Allows AcquireElevation to run again (tests).
void ResetElevationOnce();

// Creates "test_" + four random letters + ".tmp" in Path (or, when Path is no folder, in its
// nearest existing parent folder) as a new file and removes it again; true when that worked.
bool IsDirectoryWritable(const std::string& Path);

} // namespace Halix
