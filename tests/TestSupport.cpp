/*
 * Shared test helpers: temporary folders that remove themselves, fixture paths, whole-file reads
 * and writes, and a time scale taken from the environment. Other helpers find loopback ports and
 * check whether they answer, and start child processes with output captured and wait for them with
 * a deadline.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace TestSupport {

TTempDir::TTempDir()
{
    std::random_device Rd;
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        // create_directory returns false when the name already exists, so a clash just tries
        // another random name, up to 100 times.
        auto Candidate = std::filesystem::temp_directory_path() / ("quillane-test-" + std::to_string(Rd()));
        if (std::filesystem::create_directory(Candidate)) {
            FPath = Candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TTempDir::~TTempDir()
{
    std::error_code Ec;
    // Owner permissions are added first so that folders a test made read-only can still be
    // removed; errors are collected in Ec and ignored.
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 Ec);
    std::filesystem::remove_all(FPath, Ec);
}

std::filesystem::path FixturePath(const std::string& Relative)
{
    return std::filesystem::path(QUILLANE_FIXTURES_DIR) / Relative;
}

std::string ReadAll(const std::filesystem::path& File)
{
    std::ifstream In(File, std::ios::binary);
    std::ostringstream S;
    // A missing or unreadable file gives an empty string instead of throwing.
    S << In.rdbuf();
    return S.str();
}

void WriteAll(const std::filesystem::path& File, const std::string& Bytes)
{
    // Missing parent folders are created, and an existing file is overwritten.
    std::filesystem::create_directories(File.parent_path());
    std::ofstream Out(File, std::ios::binary | std::ios::trunc);
    Out << Bytes;
}

int TimeScale()
{
    const char* Text = std::getenv("QUILLANE_TEST_TIME_SCALE");
    // An unset, non-numeric, zero or negative value gives 1; "3" gives 3.
    const int Scale = Text ? std::atoi(Text) : 1;
    return Scale > 0 ? Scale : 1;
}

bool PortAnswers(uint16_t Port)
{
    // This is true only when something accepts a connection on the loopback port.
    const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool Connected = ::connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
    ::close(Socket);
    return Connected;
}

uint16_t FreePortBlock(int Count)
{
    // A port counts as free only when it can be bound and nothing answers on it.
    auto Free = [](uint16_t Port) {
        const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(Port);
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool Bound = ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
        ::close(Socket);
        return Bound && !PortAnswers(Port);
    };
    std::mt19937 Random(std::random_device{}());
    for (int Attempt = 0; Attempt < 1000; ++Attempt) {
        // The block's first port is picked at random from 20000 to 31999, and the block covers
        // First to First+Count-1.
        const auto First = static_cast<uint16_t>(20000 + Random() % 12000);
        bool All = true;
        // The check stops at the first port that is taken, and another random start is tried.
        for (int I = 0; I < Count && All; ++I)
            All = Free(static_cast<uint16_t>(First + I));
        if (All)
            return First;
    }
    throw std::runtime_error("no block of free loopback ports");
}

std::vector<std::string> CurrentEnvironment()
{
    std::vector<std::string> Env;
    for (char** E = environ; *E; ++E)
        Env.emplace_back(*E);
    return Env;
}

pid_t Spawn(const std::vector<std::string>& Argv, const std::vector<std::string>& Env,
            const std::filesystem::path& Output)
{
    // The strings are copied because posix_spawn takes non-const char pointers, and the copies
    // must outlive the call.
    std::vector<std::string> Args = Argv, Vars = Env;
    std::vector<char*> A, E;
    for (auto& S : Args)
        A.push_back(S.data());
    A.push_back(nullptr);
    for (auto& S : Vars)
        E.push_back(S.data());
    E.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    if (!Output.empty()) {
        // Standard output goes to the file, and standard error is joined to it, so both land in
        // Output.
        posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    }
    pid_t Pid = 0;
    // posix_spawn takes A[0] as a path and does not search PATH; a failed spawn returns 0.
    const int Result = posix_spawn(&Pid, A[0], &Actions, nullptr, A.data(), E.data());
    posix_spawn_file_actions_destroy(&Actions);
    return Result == 0 ? Pid : 0;
}

int WaitExit(pid_t Pid, std::chrono::milliseconds Timeout, int* Signal)
{
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        int Status = 0;
        // The child is polled every 10 ms without blocking. A normal exit returns its code, and a
        // signal returns 128 plus the signal number, so SIGTERM (15) gives 143.
        if (::waitpid(Pid, &Status, WNOHANG) == Pid) {
            if (Signal)
                *Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
            return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        }
        // After the deadline the child is killed and reaped so it does not linger, and -1 is
        // returned.
        if (std::chrono::steady_clock::now() > Deadline) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &Status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace TestSupport
