#pragma once
// Playing a replay: choosing the client that can play it, starting its spectator server and the
// game client against it, and telling the user what went wrong. The routines run on their
// caller's thread (UI, patcher, command line).
#include "Qorva/Classes/Server.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qorva {

class TReplay;

// ---- Messages to the user ----

// What the front end shows. The desktop program registers message boxes, the command line
// prints; without a view the texts only go to the log.
class IPlaybackView {
public:
    virtual ~IPlaybackView() = default;
    virtual void ShowErrorMessage(const std::string& Text) = 0;
    virtual void ShowInfoMessage(const std::string& Text) = 0;
};
// Installs View (not owned; nullptr removes it).
void SetPlaybackView(IPlaybackView* View);

// "Failed to load replay file." (translation "Replays.ReplayError"), shown on the main thread.
void ShowErrorMessage();

// ---- Playback ----
// Each returns the process id of the game client it started; 0 when none was started now
// (the replay could not be loaded, no port was free, the patcher took over, the game is missing).

// Starts the server for FileName (reusing a running one for the same game) and the game client
// against it: the installed game, or the replay client when UseReplayClient. Also called by the
// patcher once it has brought the replay client to the replay's version.
int32_t StartReplay(const std::string& FileName, bool UseReplayClient);

// Chooses the client that can play the replay (the installed game, the replay client, or the
// replay client once patched to the replay's version) and starts it.
int32_t PlayReplay(const std::string& ReplayName, const TServer& Server, int64_t GameId);

// A replay file handed to the program (command line, a second instance, the file menu): records
// it in the match database and plays it. Silently nothing for a file that cannot be played.
int32_t OpenReplayFile(const std::string& FileName);

// The match database's part of a playback; it installs these once it exists.
struct TReplayDatabaseHooks {
    // Adds the replay's game, or points its row at FileName (OpenReplayFile).
    std::function<void(TReplay& Replay, const std::string& FileName)> RegisterReplay;
    // The client version the database holds for a game (PlayReplay, when the replay has none).
    std::function<std::string(int64_t GameId, const TServer& Server)> ClientVersionOf;
};
void SetReplayDatabaseHooks(TReplayDatabaseHooks Hooks);

// The replay client patcher registers how a patch to Version is started for ReplayName; it
// calls StartReplay(ReplayName, true) when it has finished. Without one, a replay that needs a
// patched client is not started and the user is told why.
using TReplayPatcherStart = std::function<void(const std::string& Version, const std::string& ReplayName)>;
void SetReplayPatcherStart(TReplayPatcherStart Start);

// The ports StartReplay's servers try (empty: DefaultPorts). The command line's --port and
// tests set them.
void SetReplayServerPorts(std::vector<uint16_t> Ports);

} // namespace Qorva
