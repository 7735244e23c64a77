#include "Qorva/Replays/PlaybackWatch.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/LoLSettings.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace Qorva {

namespace fs = std::filesystem;

namespace {

// The most read of a log in one look; the line comes early, a log grows by far less per look.
constexpr uint64_t MaxReadPerCheck = 1u << 20;
// A client that ends this soon after its start without beginning the game did not run: nobody
// quits a replay while it is still loading.
constexpr auto EarlyEnd = std::chrono::seconds(20);

// A log that cannot be read counts as empty.
uint64_t LogSize(const std::string& FileName)
{
    return static_cast<uint64_t>(std::max<int64_t>(Halix::FileSize(FileName), 0));
}

} // namespace

TGameLoopWatch::TGameLoopWatch(bool ReplayClient, fs::file_time_type Started, std::string Line)
    : FReplayClient(ReplayClient), FLine(std::move(Line)), FStarted(Started)
{
    // The newest log, unless this game has written it already, is an earlier game's: only what
    // is added to it from now on counts.
    FLog = FindGameLog(FReplayClient);
    std::error_code Error;
    if (!FLog.empty() && fs::last_write_time(FLog, Error) < FStarted)
        FOffset = LogSize(FLog);
}

bool TGameLoopWatch::Check()
{
    if (FSeen)
        return true;
    const std::string LogName = FindGameLog(FReplayClient);
    if (LogName.empty())
        return false;
    if (LogName != FLog) {
        std::error_code Error;
        // A log last written before this playback belongs to an earlier game (the slack covers
        // file systems that keep coarse times).
        if (fs::last_write_time(LogName, Error) < FStarted - std::chrono::seconds(2) || Error)
            return false;
        FLog = LogName;
        FOffset = 0;
        FCarry.clear();
    }
    const uint64_t Size = LogSize(FLog);
    if (Size < FOffset) { // rewritten from the start
        FOffset = 0;
        FCarry.clear();
    }
    if (Size == FOffset)
        return false;
    std::ifstream In(FLog, std::ios::binary);
    if (!In.seekg(static_cast<std::streamoff>(FOffset)))
        return false;
    std::string Bytes(static_cast<size_t>(std::min(Size - FOffset, MaxReadPerCheck)), '\0');
    In.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    Bytes.resize(static_cast<size_t>(In.gcount()));
    FOffset += Bytes.size();
    const std::string Text = FCarry + Bytes;
    if (Text.find(FLine) != std::string::npos) {
        FSeen = true;
        return true;
    }
    // The line may be cut at the end of this read.
    FCarry = Text.substr(Text.size() - std::min(Text.size(), FLine.size() - 1));
    return false;
}

TGameCourse::TGameCourse(int64_t GameId, bool Replay, bool ReplayClient, fs::file_time_type Started)
    : FGameId(GameId), FReplay(Replay), FStarted(Started), FGameLoop(ReplayClient, Started),
      FPlay(ReplayClient, Started, std::string(PlayStartedLine))
{
}

bool TGameCourse::CheckPlayStarted()
{
    if (!FPlayStarted && !FEnded)
        FPlayStarted = FPlay.Check();
    return FPlayStarted;
}

bool TGameCourse::CheckGameLoop()
{
    if (FLoopBegan || FEnded || !FGameLoop.Check())
        return FLoopBegan;
    FLoopBegan = true;
    if (FReplay) {
        Halix::Log("Replay game loop began (" + std::to_string(FGameId) + ")");
        SetReplayGameLoopStarted(FGameId);
    }
    return true;
}

std::string TGameCourse::End()
{
    if (FEnded || !FReplay) {
        FEnded = true;
        return {};
    }
    FEnded = true;
    StopReplayServer(FGameId);
    TServiceManager::SetCondition(ConditionReplayPlaying, false);
    const auto Ran = fs::file_time_type::clock::now() - FStarted;
    if (FLoopBegan || Ran >= EarlyEnd)
        return {};
    const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(Ran).count();
    std::string Problem = Halix::ReplaceAll(
        Halix::Translate("Replays.GameEndedEarly",
                         "The game stopped [seconds] s after it was started, before the replay began. Check "
                         "that the game runs under Wine on this system (start it once by hand) and play the "
                         "replay again."),
        "[seconds]", std::to_string(Seconds));
    Halix::Log("Replay not played (" + Problem + ")");
    return Problem;
}

TPlaybackWatch::TPlaybackWatch(const TPlaybackResult& Playback)
    : FProcess(Playback.Process), FCourse(Playback.GameId, true, Playback.ReplayClient, Playback.Started)
{
}

bool TPlaybackWatch::Check()
{
    if (FCourse.Ended())
        return false;
    FCourse.CheckGameLoop();
    if (Halix::ProcessExists(FProcess))
        return true;
    Halix::Log("Replay game client ended (" + std::to_string(FProcess) + ")");
    FProblem = FCourse.End();
    return false;
}

namespace {
struct TPlaybackWatches {
    std::vector<std::unique_ptr<TPlaybackWatch>> Watches;
    Halix::TMainThreadTimer Timer;
};
std::unique_ptr<TPlaybackWatches> GWatches; // main thread only
} // namespace

void WatchPlayback(const TPlaybackResult& Playback, int32_t CheckIntervalMs)
{
    Halix::AssertMainThread();
    if (Playback.Process <= 0)
        return;
    if (!GWatches) {
        GWatches = std::make_unique<TPlaybackWatches>();
        GWatches->Timer.SetOnTimer([] {
            auto& List = GWatches->Watches;
            std::erase_if(List, [](const std::unique_ptr<TPlaybackWatch>& W) {
                if (W->Check())
                    return false;
                // Posted: a message box must not run its loop inside this timer's round.
                if (!W->Problem().empty())
                    Halix::Queue([Text = W->Problem()] { ShowPlaybackError(Text); });
                return true;
            });
            if (List.empty())
                GWatches->Timer.SetEnabled(false);
        });
    }
    GWatches->Watches.push_back(std::make_unique<TPlaybackWatch>(Playback));
    GWatches->Timer.SetInterval(CheckIntervalMs);
    GWatches->Timer.SetEnabled(true);
}

void StopWatchingPlaybacks()
{
    GWatches.reset();
}

} // namespace Qorva
