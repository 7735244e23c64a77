#pragma once
// The League client's event socket: a WAMP websocket on the client's API port. Events are
// subscribed to by name; their data reaches the callback registered for that name.
//
// Setup blocks while it connects (a worker thread, or start-up). Callbacks run on the socket's
// reader thread and must be quick; they may register and remove callbacks but must not call
// Setup or Shutdown. A lost socket is not retried: the next login (a new client password) calls
// Setup again. The password never reaches the log.
#include "Halix/Utils/Json.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Qorva {

struct TLCUInfo;

using TLoLMessageCallback = std::function<void(const Halix::TJson& Data)>;

// Carries the game id and the spectator key of a game the client starts.
inline constexpr const char* PlayerCredentialsEvent =
    "OnLcdsEvent_com_riotgames_platform_game_PlayerCredentialsDto";

class TLoLMessageHook {
  public:
    // Drops the previous socket and connects to 127.0.0.1:Info.Port with the client's password;
    // once welcomed, every registered event is subscribed to. A failure is logged.
    static void Setup(const TLCUInfo& Info);
    // Adds or replaces the callback for Key; subscribes at once when the socket is welcomed.
    static void RegisterCallback(const std::string& Key, TLoLMessageCallback Callback);
    // No unsubscribe message is sent: the client keeps sending, nobody listens.
    static void RemoveCallback(const std::string& Key);
    static bool Welcomed();
    // Closes the socket (exit, tests); callbacks stay registered.
    static void Shutdown();
    // Removes every callback (tests).
    static void ClearCallbacks();

    // The subscribe message for an event, exactly as the client expects it: [5, "Name"].
    static std::string SubscribeMessage(const std::string& Name);
    // One text message from the socket of generation Generation; messages of an older socket
    // are ignored. Public for the fuzz target; anything is accepted.
    static void HandleMessage(uint64_t Generation, std::string_view Text);
    // The generation of the current (or last tried) socket.
    static uint64_t Generation();
};

} // namespace Qorva
