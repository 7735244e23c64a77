#pragma once
// The replay-client patcher: brings the replay client (a second game installation in
// ReplayClientDirectory, made from the installed game on first use) to the game version of an
// old replay, then starts the replay with it. It runs on a managed thread with its own download
// workers; what it shows (step, progress, error, abort) goes through ILoLPatcherView, which the
// desktop program and the command line install.
//
// The replay client folder: "version.txt" (the release of the game project; "target,source"
// while a patch runs, so that an interrupted patch is finished or reverted next time),
// "patch.txt" (the game version patched to), "locale.txt", "ClientZips.txt", the per-release
// archives "<version>.zip" and "<locale>_<version>.zip", and the loose files the game reads.
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/ReleaseDownloads.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Qorva {

// The patcher window. Every call comes on the main thread, in order.
class ILoLPatcherView {
  public:
    virtual ~ILoLPatcherView() = default;
    // The window appears (error hidden, abort shown) with the description.
    virtual void ShowPatcher(const std::string& Description) = 0;
    // "Step 1/3 (Creating the replay client):"
    virtual void SetStep(const std::string& Text) = 0;
    // The bar at Position of Maximum, and the label ("  0%", "45%").
    virtual void SetProgress(int64_t Position, int64_t Maximum, const std::string& Percent) = 0;
    // The error label shows Text; the abort button goes.
    virtual void ShowPatchError(const std::string& Text) = 0;
    // The patch finished: the window closes.
    virtual void ClosePatcher() = 0;
};
// Installs View (not owned; nullptr removes it).
void SetLoLPatcherView(ILoLPatcherView* View);

// How a patch ended, for a caller that waits for it (the command line).
struct TPatchOutcome {
    bool Success = false;
    bool Aborted = false;
    std::string Error;        // as shown to the user
    TPlaybackResult Playback; // the replay started afterwards (none when repairing)
};

class TLoLPatcher final : public Halix::TManagedThread {
  public:
    // On the patcher's thread, once, at its end.
    using TFinished = std::function<void(const TPatchOutcome&)>;

    // Starts a patch of the replay client to TargetVersion (a game version, "8.4.1.1"), then
    // plays ReplayName with it (unless DoRepair or ReplayName is empty). A patcher the window still shows is
    // stopped first. The returned thread belongs to the thread manager.
    static TLoLPatcher* Create(const std::string& TargetVersion, const std::string& ReplayName, bool DoRepair,
                               TFinished OnFinished = {});
    // Repairs the replay client at the game version of its current release ("version.txt");
    // nullptr (and nothing started) when it has none.
    static TLoLPatcher* StartRepair(TFinished OnFinished = {});
    // The window's abort button (after the user confirmed): stops the running patch.
    static void Abort();
    // Release number -> dotted version (398 -> "0.0.1.142", -1 -> "[REPAIR]").
    static std::string VersionStr(int64_t Release);
    // Times and sizes for the next patchers (tests shorten them).
    static void SetTimings(const TPatcherTimings& Timings);

    int32_t Step() const { return FStep.load(); }
    int32_t MaxStep() const { return FMaxStep.load(); }

  protected:
    void Execute() override;

  private:
    TLoLPatcher(std::string TargetVersion, std::string ReplayName, bool DoRepair, TFinished OnFinished);
    class TRun;
    friend class TRun;

    std::string FTargetVersion;
    std::string FReplayName;
    bool FDoRepair;
    TFinished FOnFinished;
    std::atomic<int32_t> FStep{1};
    std::atomic<int32_t> FMaxStep{2};
};

struct TStartupStep;
// The start-up step "replay patcher": PlayReplay starts the patcher for a replay of an older game.
TStartupStep ReplayPatcherStep();

} // namespace Qorva
