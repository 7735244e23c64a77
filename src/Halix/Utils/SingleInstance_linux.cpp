#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/SingleInstance.h"
#include "Halix/Utils/UserFolders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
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
            if (Read < 0 && (errno == EINTR || errno == EAGAIN))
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
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        Done += size_t(Written);
    }
    return true;
}

// A unix socket whose listener's queue is full refuses a non-blocking connect with EAGAIN
// (a blocking one would wait without limit): retry until Deadline.
bool ConnectBefore(int Handle, const sockaddr_un& Address, TClock::time_point Deadline)
{
    for (;;) {
        if (::connect(Handle, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0)
            return true;
        if (errno != EAGAIN && errno != EINTR)
            return false;
        if (TClock::now() >= Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

// ---- The lock ----

TInstanceLock::TInstanceLock(const std::string& Name, std::string Folder)
{
    if (Folder.empty())
        Folder = RuntimeFolder();
    if (Folder.empty())
        return; // no private place: Acquire reports Failed
    FLockName = Folder + Name + ".lock";
    FSocketName = Folder + Name + ".sock";
}

TInstanceLock::~TInstanceLock()
{
    Release();
}

TInstanceLockResult TInstanceLock::Acquire()
{
    if (FHandle >= 0)
        return TInstanceLockResult::Acquired;
    if (FLockName.empty())
        return TInstanceLockResult::Failed;
    // Close-on-exec: a game or helper we start must not keep the lock alive after we end.
    int Handle = ::open(FLockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    const bool Writable = Handle >= 0;
    // Another user's lock file (an elevated instance made it): flock needs no write access.
    if (Handle < 0 && errno == EACCES)
        Handle = ::open(FLockName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Handle < 0)
        return TInstanceLockResult::Failed;
    if (::flock(Handle, LOCK_EX | LOCK_NB) != 0) {
        const bool Busy = errno == EWOULDBLOCK;
        ::close(Handle);
        return Busy ? TInstanceLockResult::HeldElsewhere : TInstanceLockResult::Failed;
    }
    struct stat Info {};
    // Whatever the umask, other users must be able to open the file to take the lock later.
    if (::fstat(Handle, &Info) == 0 && Info.st_uid == ::geteuid())
        ::fchmod(Handle, 0644);
    if (Writable) {
        // Who holds it, for the message a start that finds it taken shows.
        const std::string Holder = std::to_string(::getpid()) + " " + std::to_string(::geteuid()) + "\n";
        if (::ftruncate(Handle, 0) == 0) {
            [[maybe_unused]] const ssize_t Written = ::pwrite(Handle, Holder.data(), Holder.size(), 0);
        }
    }
    FHandle = Handle;
    return TInstanceLockResult::Acquired;
}

std::string TInstanceLock::Holder() const
{
    if (FLockName.empty())
        return {};
    const int Handle = ::open(FLockName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (Handle < 0)
        return {};
    char Text[64] = {};
    const ssize_t Read = ::read(Handle, Text, sizeof(Text) - 1);
    ::close(Handle);
    long long Pid = 0;
    long long Uid = 0;
    if (Read <= 0 || std::sscanf(Text, "%lld %lld", &Pid, &Uid) != 2 || Pid <= 0 || Uid < 0)
        return {};
    std::string Result = "process " + std::to_string(Pid);
    if (const passwd* Entry = ::getpwuid(static_cast<uid_t>(Uid)); Entry && Entry->pw_name)
        Result += " of user " + std::string(Entry->pw_name);
    return Result;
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
    const int Handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Handle < 0)
        return false;
    const auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    bool Done = false;
    if (ConnectBefore(Handle, Address, Deadline) && WriteAll(Handle, EncodeHandOver(Text), Deadline)) {
        char Ack = 0;
        Done = ReadExactly(Handle, &Ack, 1, Deadline) && Ack == 1;
    }
    ::close(Handle);
    return Done;
}

// ---- Receiving ----

// One thread serves every connection at once, so a peer that connects and stalls holds up
// nobody: each connection has its own deadline, and when too many are open the oldest goes.
struct TInstanceServer::TImpl {
    static constexpr size_t MaxConnections = 16;
    static constexpr auto ConnectionTime = std::chrono::seconds(2);

    struct TConnection {
        int Handle = -1;
        TClock::time_point Deadline;
        std::string Received;         // header and payload so far
        std::optional<uint32_t> Size; // the payload's size, once the header is in
    };

    std::string SocketName;
    std::function<void(const std::string&)> OnText;
    int Listener = -1;
    int StopPipe[2] = {-1, -1};
    std::thread Thread;
    std::vector<TConnection> Connections; // the serving thread's

    void Serve()
    {
        for (;;) {
            std::vector<pollfd> Polls{{Listener, POLLIN, 0}, {StopPipe[0], POLLIN, 0}};
            auto Next = TClock::time_point::max();
            for (const auto& Connection : Connections) {
                Polls.push_back({Connection.Handle, POLLIN, 0});
                Next = std::min(Next, Connection.Deadline);
            }
            int Timeout = -1;
            if (Next != TClock::time_point::max())
                Timeout = int(std::max<int64_t>(
                    0,
                    std::chrono::duration_cast<std::chrono::milliseconds>(Next - TClock::now()).count() + 1));
            if (::poll(Polls.data(), Polls.size(), Timeout) < 0 && errno != EINTR)
                break;
            if (Polls[1].revents)
                break;
            // Served back to front, so that closing one does not move those still to serve.
            for (size_t I = Connections.size(); I-- > 0;)
                if (Polls[I + 2].revents && !Receive(Connections[I]))
                    Close(I);
            const auto Now = TClock::now();
            for (size_t I = Connections.size(); I-- > 0;)
                if (Connections[I].Deadline <= Now)
                    Close(I);
            if (Polls[0].revents & POLLIN)
                AcceptAll();
        }
        while (!Connections.empty())
            Close(Connections.size() - 1);
    }

    void Close(size_t Index)
    {
        ::close(Connections[Index].Handle);
        Connections.erase(Connections.begin() + std::ptrdiff_t(Index));
    }

    void AcceptAll()
    {
        for (;;) {
            const int Client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (Client < 0)
                return; // EAGAIN: no more waiting
            // Only our own user may hand us something to open.
            ucred Peer{};
            socklen_t Length = sizeof(Peer);
            if (::getsockopt(Client, SOL_SOCKET, SO_PEERCRED, &Peer, &Length) != 0 ||
                Peer.uid != ::getuid()) {
                ::close(Client);
                continue;
            }
            if (Connections.size() >= MaxConnections)
                Close(0); // the oldest: most likely one that stalls
            Connections.push_back({Client, TClock::now() + ConnectionTime, {}, std::nullopt});
        }
    }

    // Reads what has arrived; false when the connection is done (answered, closed or malformed).
    bool Receive(TConnection& Connection)
    {
        char Buffer[4096];
        for (;;) {
            const size_t Wanted = Connection.Size ? 8 + size_t(*Connection.Size) : 8;
            if (Connection.Received.size() == Wanted)
                break;
            const ssize_t Read = ::recv(Connection.Handle, Buffer,
                                        std::min(sizeof(Buffer), Wanted - Connection.Received.size()), 0);
            if (Read < 0)
                return errno == EAGAIN || errno == EINTR;
            if (Read == 0)
                return false;
            Connection.Received.append(Buffer, size_t(Read));
            if (!Connection.Size && Connection.Received.size() == 8) {
                Connection.Size = HandOverSize(Connection.Received);
                if (!Connection.Size)
                    return false;
            }
        }
        auto Callback = OnText;
        Queue([Callback, Text = DecodeHandOverPayload(std::string_view(Connection.Received).substr(8))] {
            if (Callback)
                Callback(Text);
        });
        // A fresh socket's send buffer always has room for one byte.
        const char Ack = 1;
        [[maybe_unused]] const ssize_t Sent = ::send(Connection.Handle, &Ack, 1, MSG_NOSIGNAL);
        return false;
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
    const int Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Listener < 0)
        return;
    // A socket left behind by a crashed instance: we hold the lock, so it is not anyone's.
    ::unlink(FImpl->SocketName.c_str());
    if (::bind(Listener, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0 ||
        ::listen(Listener, SOMAXCONN) != 0) {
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

bool TInstanceServer::Listening() const
{
    return FImpl->Listener >= 0;
}

} // namespace Halix
