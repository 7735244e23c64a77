#include "Halix/Utils/SingleInstance.h"

#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/UserFolders.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace Halix {

namespace {

using TClock = std::chrono::steady_clock;

bool MakeAddress(const std::string& SocketName, sockaddr_un& Address)
{
    std::memset(&Address, 0, sizeof(Address));
    Address.sun_family = AF_UNIX;
    if (SocketName.empty() || SocketName.size() >= sizeof(Address.sun_path))
        return false;
    std::memcpy(Address.sun_path, SocketName.c_str(), SocketName.size());
    return true;
}

// Waits for Events on Handle until Deadline; false on time-out or error.
bool WaitFor(int Handle, short Events, TClock::time_point Deadline)
{
    for (;;) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
        if (Left <= 0)
            return false;
        pollfd Poll{Handle, Events, 0};
        const int Result = ::poll(&Poll, 1, int(Left));
        if (Result > 0)
            return (Poll.revents & Events) != 0;
        if (Result < 0 && errno != EINTR)
            return false;
    }
}

bool ReadExactly(int Handle, char* Buffer, size_t Size, TClock::time_point Deadline)
{
    size_t Done = 0;
    while (Done < Size) {
        if (!WaitFor(Handle, POLLIN, Deadline))
            return false;
        const ssize_t Read = ::recv(Handle, Buffer + Done, Size - Done, 0);
        if (Read <= 0) {
            if (Read < 0 && errno == EINTR)
                continue;
            return false;
        }
        Done += size_t(Read);
    }
    return true;
}

bool WriteAll(int Handle, std::string_view Bytes, TClock::time_point Deadline)
{
    size_t Done = 0;
    while (Done < Bytes.size()) {
        if (!WaitFor(Handle, POLLOUT, Deadline))
            return false;
        const ssize_t Written = ::send(Handle, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Done += size_t(Written);
    }
    return true;
}

} // namespace

// ---- The lock ----

TInstanceLock::TInstanceLock(std::string Name, std::string Folder)
{
    if (Folder.empty())
        Folder = RuntimeFolder();
    if (Folder.empty())
        return; // no private place: Acquire reports Failed
    FLockName = Folder + Name + ".lock";
    FSocketName = Folder + Name + ".sock";
}

TInstanceLock::~TInstanceLock() { Release(); }

TInstanceLockResult TInstanceLock::Acquire()
{
    if (FHandle >= 0)
        return TInstanceLockResult::Acquired;
    if (FLockName.empty())
        return TInstanceLockResult::Failed;
    // Close-on-exec: a game or helper we start must not keep the lock alive after we end.
    const int Handle = ::open(FLockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Handle < 0)
        return TInstanceLockResult::Failed;
    if (::flock(Handle, LOCK_EX | LOCK_NB) != 0) {
        const bool Busy = errno == EWOULDBLOCK;
        ::close(Handle);
        return Busy ? TInstanceLockResult::HeldElsewhere : TInstanceLockResult::Failed;
    }
    FHandle = Handle;
    return TInstanceLockResult::Acquired;
}

void TInstanceLock::Release()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
}

// ---- Sending ----

bool SendToRunningInstance(const std::string& SocketName, std::string_view Text, int32_t TimeoutMs)
{
    sockaddr_un Address;
    if (!MakeAddress(SocketName, Address))
        return false;
    const int Handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Handle < 0)
        return false;
    const auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    bool Done = false;
    if (::connect(Handle, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0 &&
        WriteAll(Handle, EncodeHandOver(Text), Deadline)) {
        char Ack = 0;
        Done = ReadExactly(Handle, &Ack, 1, Deadline) && Ack == 1;
    }
    ::close(Handle);
    return Done;
}

// ---- Receiving ----

struct TInstanceServer::TImpl {
    std::string SocketName;
    std::function<void(const std::string&)> OnText;
    int Listener = -1;
    int StopPipe[2] = {-1, -1};
    std::thread Thread;

    void Serve()
    {
        for (;;) {
            pollfd Polls[2] = {{Listener, POLLIN, 0}, {StopPipe[0], POLLIN, 0}};
            if (::poll(Polls, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (Polls[1].revents)
                return;
            if (!(Polls[0].revents & POLLIN))
                continue;
            const int Client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (Client >= 0) {
                Receive(Client);
                ::close(Client);
            }
        }
    }

    void Receive(int Client)
    {
        // Only our own user may hand us something to open.
        ucred Peer{};
        socklen_t Length = sizeof(Peer);
        if (::getsockopt(Client, SOL_SOCKET, SO_PEERCRED, &Peer, &Length) != 0 || Peer.uid != ::getuid())
            return;
        const auto Deadline = TClock::now() + std::chrono::seconds(2);
        char Header[8];
        if (!ReadExactly(Client, Header, sizeof(Header), Deadline))
            return;
        const auto Size = HandOverSize(std::string_view(Header, sizeof(Header)));
        if (!Size)
            return;
        std::string Payload(*Size, '\0');
        if (!ReadExactly(Client, Payload.data(), Payload.size(), Deadline))
            return;
        auto Callback = OnText;
        Queue([Callback, Text = DecodeHandOverPayload(Payload)] {
            if (Callback)
                Callback(Text);
        });
        const char Ack = 1;
        WriteAll(Client, std::string_view(&Ack, 1), Deadline);
    }
};

TInstanceServer::TInstanceServer(std::string SocketName, std::function<void(const std::string&)> OnText)
    : FImpl(std::make_unique<TImpl>())
{
    FImpl->SocketName = std::move(SocketName);
    FImpl->OnText = std::move(OnText);
    sockaddr_un Address;
    if (!MakeAddress(FImpl->SocketName, Address))
        return;
    if (::pipe2(FImpl->StopPipe, O_CLOEXEC) != 0)
        return;
    const int Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Listener < 0)
        return;
    // A socket left behind by a crashed instance: we hold the lock, so it is not anyone's.
    ::unlink(FImpl->SocketName.c_str());
    if (::bind(Listener, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0 ||
        ::listen(Listener, 8) != 0) {
        ::close(Listener);
        return;
    }
    FImpl->Listener = Listener;
    FImpl->Thread = std::thread([Impl = FImpl.get()] { Impl->Serve(); });
}

TInstanceServer::~TInstanceServer()
{
    if (FImpl->Thread.joinable()) {
        const char Stop = 1;
        [[maybe_unused]] const ssize_t Written = ::write(FImpl->StopPipe[1], &Stop, 1);
        FImpl->Thread.join();
    }
    if (FImpl->Listener >= 0) {
        ::close(FImpl->Listener);
        ::unlink(FImpl->SocketName.c_str());
    }
    for (int Handle : FImpl->StopPipe)
        if (Handle >= 0)
            ::close(Handle);
}

bool TInstanceServer::Listening() const { return FImpl->Listener >= 0; }

} // namespace Halix
