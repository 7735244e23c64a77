#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/TerminationSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace Halix {

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
int GPipe[2] = {-1, -1}; // the handler writes the signal number; the watcher reads it
std::mutex GLock;
std::function<void()> GOnRequest;
std::thread GWatcher;

void OnSignal(int Signal)
{
    const int Saved = errno;
    const char Byte = char(Signal);
    [[maybe_unused]] const ssize_t Written = ::write(GPipe[1], &Byte, 1);
    errno = Saved;
}

void Watch()
{
    for (;;) {
        char Byte = 0;
        const ssize_t Read = ::read(GPipe[0], &Byte, 1);
        if (Read < 0 && errno == EINTR)
            continue;
        if (Read <= 0 || Byte == 0) // 0: asked to stop watching
            return;
        std::function<void()> Callback;
        {
            std::lock_guard Guard(GLock);
            Callback = GOnRequest;
        }
        if (Callback)
            Queue(Callback);
    }
}

} // namespace

void WatchTerminationRequests(std::function<void()> OnRequest)
{
    {
        std::lock_guard Guard(GLock);
        GOnRequest = std::move(OnRequest);
    }
    if (GWatcher.joinable())
        return;
    if (::pipe2(GPipe, O_CLOEXEC) != 0)
        return;
    GWatcher = std::thread(&Watch);
    struct sigaction Action {};
    Action.sa_handler = &OnSignal;
    Action.sa_flags = SA_RESTART;
    sigemptyset(&Action.sa_mask);
    for (int Signal : Signals)
        ::sigaction(Signal, &Action, nullptr);
}

void StopWatchingTerminationRequests()
{
    if (!GWatcher.joinable())
        return;
    for (int Signal : Signals)
        ::signal(Signal, SIG_DFL);
    const char Stop = 0;
    [[maybe_unused]] const ssize_t Written = ::write(GPipe[1], &Stop, 1);
    GWatcher.join();
    ::close(GPipe[0]);
    ::close(GPipe[1]);
    GPipe[0] = GPipe[1] = -1;
    std::lock_guard Guard(GLock);
    GOnRequest = nullptr;
}

} // namespace Halix
