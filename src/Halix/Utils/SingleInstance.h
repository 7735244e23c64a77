#pragma once
// One main instance per user: a named lock that dies with its process, and the hand-over of a
// text (the replay file or link a second start was given) to the instance holding the lock.
//
// On Linux the lock is an flock()ed file "<Folder><Name>.lock" and the running instance listens
// on the unix socket "<Folder><Name>.sock"; Folder is the user's private runtime folder (the
// same kind of lock also guards the data folder, in that folder). A
// hand-over message is the one a window message carried: identifier (uint32, 0), size in bytes
// (uint32) and the text in UTF-16 LE without terminator; the receiver answers one byte once
// the text is queued for its main thread. Only processes of the same user are heard.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Halix {

enum class TInstanceLockResult {
    Acquired,      // this process now holds the lock
    HeldElsewhere, // another process holds it
    Failed         // the lock could not be created at all
};

class TInstanceLock {
  public:
    // Folder: where the lock lives; empty for RuntimeFolder().
    explicit TInstanceLock(const std::string& Name, std::string Folder = {});
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // One try; keeps the lock on success until Release or the object's (or process's) end.
    TInstanceLockResult Acquire();
    void Release();
    bool Held() const { return FHandle >= 0; }
    // Who holds the lock, as the holder wrote it ("process 1234 of user alice"); empty when
    // unknown. For the message of a start that found the lock taken.
    std::string Holder() const;
    const std::string& SocketName() const { return FSocketName; }
    const std::string& LockName() const { return FLockName; }

  private:
    std::string FLockName;
    std::string FSocketName;
    int FHandle = -1;
};

// Identifier 0, the size, then Text in UTF-16 LE without terminator.
std::string EncodeHandOver(std::string_view Text);
// The size announced by a message header; nullopt for a header a sender of ours never writes
// (another identifier, an odd size or one above MaxHandOverBytes).
inline constexpr uint32_t MaxHandOverBytes = 1U << 20;
std::optional<uint32_t> HandOverSize(std::string_view Header);
// UTF-16 LE payload bytes back to UTF-8.
std::string DecodeHandOverPayload(std::string_view Payload);

// Sends Text to the instance listening at SocketName; true once it confirmed receipt.
bool SendToRunningInstance(const std::string& SocketName, std::string_view Text, int32_t TimeoutMs = 2000);

// Listens at SocketName on a thread of its own and queues each received text for the main
// thread (Halix::Queue), where OnText runs. Create it while holding the lock. Connections are
// served side by side, each for at most 2 s, so peers that connect and stall block nobody.
class TInstanceServer {
  public:
    TInstanceServer(std::string SocketName, std::function<void(const std::string&)> OnText);
    ~TInstanceServer(); // stops listening and removes the socket
    TInstanceServer(const TInstanceServer&) = delete;
    TInstanceServer& operator=(const TInstanceServer&) = delete;
    bool Listening() const;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace Halix
