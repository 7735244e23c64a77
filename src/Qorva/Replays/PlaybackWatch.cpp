#include "Qorva/Replays/PlaybackWatch.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/Processes.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/LoLSettings.h"

#include <chrono>
#include <memory>
#include <vector>

namespace Qorva {

TPlaybackWatch::TPlaybackWatch(int32_t Process, int64_t GameId)
    : FProcess(Process), FGameId(GameId), FStarted(std::filesystem::file_time_type::clock::now())
{
}

bool TPlaybackWatch::Check()
{
    if (FEnded)
        return false;
    CheckGameLoop();
    if (Halix::ProcessExists(FProcess))
        return true;
    FEnded = true;
    Halix::Log("Replay game client ended (" + std::to_string(FProcess) + ")");
    StopReplayServer(FGameId);
    TServiceManager::SetCondition(ConditionReplayPlaying, false);
    return false;
}

void TPlaybackWatch::CheckGameLoop()
{
    if (FGameLoopSeen)
        return;
    const std::string LogName = FindGameLog(false);
    std::error_code Error;
    // A log written before this playback belongs to an earlier game.
    if (LogName.empty() || std::filesystem::last_write_time(LogName, Error) < FStarted - std::chrono::seconds(2))
        return;
    const auto Text = Halix::ReadTextFile(LogName);
    if (!Text)
        return;
    const size_t At = Text->find("GAMESTATE_GAMELOOP Begin");
    if (At == std::string::npos)
        return;
    // The line starts with the game clock in seconds ("000012.345|..."); 0 means "not yet".
    const size_t Newline = Text->rfind('\n', At);
    const size_t LineStart = Newline == std::string::npos ? 0 : Newline + 1;
    double Seconds = 0;
    try {
        Seconds = std::stod(Text->substr(LineStart, At - LineStart));
    } catch (...) {
    }
    const int32_t Ms = static_cast<int32_t>(Seconds * 1000);
    CurrentGame()->StartTimestamp = Ms > 0 ? Ms : 1;
    FGameLoopSeen = true;
}

namespace {
struct TPlaybackWatches {
    std::vector<TPlaybackWatch> Watches;
    Halix::TMainThreadTimer Timer;
};
std::unique_ptr<TPlaybackWatches> GWatches; // main thread only
} // namespace

void WatchPlayback(int32_t Process, int64_t GameId, int32_t CheckIntervalMs)
{
    Halix::AssertMainThread();
    if (Process <= 0)
        return;
    if (!GWatches) {
        GWatches = std::make_unique<TPlaybackWatches>();
        GWatches->Timer.SetOnTimer([] {
            auto& List = GWatches->Watches;
            std::erase_if(List, [](TPlaybackWatch& W) { return !W.Check(); });
            if (List.empty())
                GWatches->Timer.SetEnabled(false);
        });
    }
    GWatches->Watches.emplace_back(Process, GameId);
    GWatches->Timer.SetInterval(CheckIntervalMs);
    GWatches->Timer.SetEnabled(true);
}

void StopWatchingPlaybacks()
{
    GWatches.reset();
}

int64_t ReplayGameIdOf(const std::string& FileName)
{
    TReplayLease Replay(FileName, TReplayAccess::MetaData);
    return Replay ? Replay->GameId : 0;
}

} // namespace Qorva
