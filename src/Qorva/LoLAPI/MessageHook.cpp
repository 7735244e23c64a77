/*
 * Keeps one websocket to the League client in process-wide state guarded by GLock and routes its
 * event messages to callbacks by name. Setup replaces the socket and stamps it with a new
 * generation. Its reader thread hands each text to HandleMessage with that generation, so text
 * from a replaced socket is dropped. The welcome message sets GWelcomed and sends a subscription
 * for every registered name; after that, RegisterCallback subscribes new names directly. Callbacks
 * are copied out under GLock and run after it is released.
 */
#include "Qorva/LoLAPI/MessageHook.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/WebSocket.h"
#include "Qorva/LoLAPI/LCUInfo.h"

#include <map>
#include <memory>
#include <mutex>

namespace Qorva {

namespace {

// Lock order: GSetupLock, then GLock. GLock is never held while a socket is closed or a callback
// runs, since the reader thread takes it for every message.
std::mutex GSetupLock; // one Setup or Shutdown at a time
std::mutex GLock;      // guards what follows
std::shared_ptr<Halix::TWebSocketClient> GClient;
uint64_t GGeneration = 0; // of GClient; messages of older sockets are dropped
bool GWelcomed = false;
std::map<std::string, TLoLMessageCallback, std::less<>> GCallbacks;

// Messages bigger than this are no event we listen to.
constexpr size_t MaxMessageSize = 8 * 1024 * 1024;

// Takes the current socket out; the caller closes it without GLock.
std::shared_ptr<Halix::TWebSocketClient> Detach()
{
    std::lock_guard Lock(GLock);
    // Bumping the generation here makes any message still arriving from the old socket fail
    // HandleMessage's check. Clearing GWelcomed makes Welcomed() false until the next socket is
    // welcomed.
    ++GGeneration;
    GWelcomed = false;
    return std::move(GClient);
}

} // namespace

std::string TLoLMessageHook::SubscribeMessage(const std::string& Name)
{
    // JsonDump quotes and escapes the name as a JSON string, so Name "Foo" gives [5, "Foo"].
    return "[5, " + Halix::JsonDump(Halix::TJson(Name)) + "]";
}

void TLoLMessageHook::Setup(const TLCUInfo& Info)
{
    std::lock_guard SetupLock(GSetupLock);
    // The old socket is closed outside GLock, as Detach hands it back. Any message its reader
    // thread still delivers is discarded by the bumped generation.
    if (auto Old = Detach())
        Old->Close();
    std::string Error;
    Halix::TWebSocketOptions Options;
    Options.Host = "127.0.0.1";
    Options.Port = static_cast<uint16_t>(Info.Port);
    Options.RootCertificate = LCURootCertificate(Error);
    Options.OnlyTls12 = true;
    Options.Headers = {{"Authorization", Halix::BasicAuthorization("riot", Info.Pass)},
                       {"Sec-WebSocket-Protocol", "wamp"}};
    Options.MaxMessageSize = MaxMessageSize;
    // A port outside 1..65535 is refused before connecting, since the static_cast above would
    // otherwise wrap it. An earlier certificate error is kept as the logged reason.
    if (Error.empty() && (Info.Port <= 0 || Info.Port > 65535))
        Error = "no port for the League client";
    if (!Error.empty()) {
        Halix::Log("Error setting up LoL message hook: " + Error);
        return;
    }
    auto Client = std::make_shared<Halix::TWebSocketClient>();
    uint64_t Generation = 0;
    {
        std::lock_guard Lock(GLock);
        Generation = ++GGeneration;
        GClient = Client;
    }
    const bool Connected = Client->Connect(
        Options, [Generation](const std::string& Text) { HandleMessage(Generation, Text); },
        [](const std::string& Reason) { Halix::Log("LoL message hook closed: " + Reason); }, Error);
    if (!Connected) {
        {
            std::lock_guard Lock(GLock);
            // Only the entry this call installed is cleared. The generation is left as it is, so
            // no text from the failed client can be taken for a newer one.
            if (GClient == Client)
                GClient.reset();
        }
        Halix::Log("Error setting up LoL message hook: " + Error);
    }
}

void TLoLMessageHook::RegisterCallback(const std::string& Key, TLoLMessageCallback Callback)
{
    std::lock_guard Lock(GLock);
    GCallbacks[Key] = std::move(Callback);
    // Before the welcome nothing is sent, because the welcome handler subscribes every name in
    // GCallbacks, this one included.
    if (GWelcomed && GClient)
        GClient->SendText(SubscribeMessage(Key));
}

void TLoLMessageHook::RemoveCallback(const std::string& Key)
{
    std::lock_guard Lock(GLock);
    // The callback is gone at once; messages for Key that still arrive find no entry and are
    // ignored.
    GCallbacks.erase(Key);
}

bool TLoLMessageHook::Welcomed()
{
    std::lock_guard Lock(GLock);
    return GWelcomed;
}

void TLoLMessageHook::Shutdown()
{
    std::lock_guard SetupLock(GSetupLock);
    if (auto Old = Detach())
        Old->Close();
}

uint64_t TLoLMessageHook::Generation()
{
    std::lock_guard Lock(GLock);
    return GGeneration;
}

void TLoLMessageHook::ClearCallbacks()
{
    std::lock_guard Lock(GLock);
    GCallbacks.clear();
}

void TLoLMessageHook::HandleMessage(uint64_t Generation, std::string_view Text)
{
    const auto Message = Halix::JsonParse(Text);
    // Text that is not JSON, or not an array, is ignored without logging.
    if (!Message || !Message->is_array())
        return;
    TLoLMessageCallback Callback;
    Halix::TJson Data;
    {
        std::lock_guard Lock(GLock);
        if (Generation != GGeneration)
            return;
        // A four-element array whose last element is a string starting with "WAMP" counts as the
        // welcome. It takes effect only for the current generation.
        if (Message->size() == 4 && (*Message)[3].is_string() &&
            (*Message)[3].get_ref<const std::string&>().starts_with("WAMP")) {
            GWelcomed = true;
            if (GClient)
                for (const auto& [Name, Ignored] : GCallbacks)
                    GClient->SendText(SubscribeMessage(Name));
            return;
        }
        // Events are three-element arrays with the event name at index 1 and its data at index 2;
        // any other shape is ignored. An entry registered with an empty callback is skipped too.
        if (Message->size() != 3 || !(*Message)[1].is_string())
            return;
        const auto It = GCallbacks.find((*Message)[1].get_ref<const std::string&>());
        if (It == GCallbacks.end() || !It->second)
            return;
        // Copying the callback and the data lets them run after GLock is released, so a callback
        // may call RegisterCallback or RemoveCallback without deadlocking.
        Callback = It->second;
        Data = (*Message)[2];
    }
    Callback(Data);
}

} // namespace Qorva
