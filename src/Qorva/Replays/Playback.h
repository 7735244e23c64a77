#pragma once
// Playing a replay: choosing the client that can play it, starting its spectator server and the
// game client against it, and telling the user what went wrong. The routines run on their
// caller's thread (UI, patcher, command line).
#include "Qorva/Classes/Server.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Qorva {

class TReplay;

// ---- Messages to the user ----

// What the front end shows and asks. The desktop program registers message boxes and a folder
// chooser, the command line prints and cannot ask; without a view the texts only go to the log.
class IPlaybackView {
  public:
    virtual ~IPlaybackView() = default;
    virtual void ShowErrorMessage(const std::string& Text) = 0;
    virtual void ShowInfoMessage(const std::string& Text) = 0;
    // No game installation was found: asks the user for the game's folder. nullopt when the user
    // cancels or the front end cannot ask. Main thread.
    virtual std::optional<std::string> ChooseGameFolder() = 0;
};
// Installs View (not owned; nullptr removes it).
void SetPlaybackView(IPlaybackView* View);

// "Failed to load replay file." (translation "Replays.ReplayError"), followed by Detail when
// given, shown on the main thread.
void ShowErrorMessage(const std::string& Detail = {});
// Shows Text as an error: at once on the main thread, posted from any other.
void ShowPlaybackError(const std::string& Text);

// ---- Playback ----

// Why a playback did not start.
enum class TPlaybackFailure {
    None,
    Unreadable,   // the file cannot be loaded (missing, damaged, not a replay)
    Unsupported,  // the file holds no spectator stream
    NoGame,       // no game installation
    NeedsPatch,   // the replay client must first be patched, and no patcher is there
    NoFreePort,   // none of the spectator server's ports could be opened
    NoLauncher,   // Wine (the [General] WineLauncher program) was not found
    NoExecutable, // the game client's executable is missing
    NotStarted,   // the system refused to start the game client
};

// The outcome of a playback request. Process is 0 when no game client was started now: either
// a failure (Failure, and Message, the text the user was shown), or the patcher took over
// (Failure None), which starts the replay itself once done.
struct TPlaybackResult {
    int32_t Process = 0;
    int64_t GameId = 0;
    bool ReplayClient = false; // played by the replay client instead of the installed game
    // Just before the game client was started: a game log written since is this game's.
    std::filesystem::file_time_type Started{};
    TPlaybackFailure Failure = TPlaybackFailure::None;
    std::string Message;
    explicit operator bool() const { return Process != 0; }
};

// Starts the server for FileName (reusing a running one for the same game) and the game client
// against it: the installed game, or the replay client when UseReplayClient. Also called by the
// patcher once it has brought the replay client to the replay's version.
TPlaybackResult StartReplay(const std::string& FileName, bool UseReplayClient);

// Chooses the client that can play the replay (the installed game, the replay client, or the
// replay client once patched to the replay's version) and starts it. Without a game installation
// the view is asked for the game's folder first.
TPlaybackResult PlayReplay(const std::string& ReplayName, const TServer& Server, int64_t GameId);

// A replay file handed to the program (command line, a second instance, the file menu): records
// it in the match database and plays it. A file that cannot be played is reported like any other
// failure.
TPlaybackResult OpenReplayFile(const std::string& FileName);

// Which client plays a replay of Version (empty: unknown), by the installed game's version and
// the replay client's "patch.txt" and "version.txt".
enum class TReplayClientChoice { InstalledGame, ReplayClient, PatchReplayClient };
TReplayClientChoice ChooseReplayClient(const std::string& Version);
// The executable that plays a replay for the choice.
std::string ReplayClientExecutable(TReplayClientChoice Choice);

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

// The ports StartReplay's servers try (empty: DefaultPorts; 0 lets the system choose). The
// command line's --port and tests set them.
void SetReplayServerPorts(std::vector<uint16_t> Ports);
// The ports tried, as the user reads them: "8082, 8083" ("any free port" for 0).
std::string PortListText(const std::vector<uint16_t>& Ports);

} // namespace Qorva
