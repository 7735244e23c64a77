#pragma once
// The only place that creates and frees replay objects: one shared, reference-counted object per
// file name (exact text), the class chosen by extension, the access level raised on demand, and
// renames deferred until nobody uses the file.
//
// Threads: every routine may be called from any thread; all run under one provider lock, and a
// load runs inside it, so a second caller for the same file waits until the first load ends.
#include "Qorva/Replays/Replay.h"

#include <chrono>
#include <string>

namespace Qorva {

// The replay loaded at least to Access, or nullptr when its load failed (a failed replay is
// still returned when Force is set). Every call, also one that returns nullptr, must be paired
// with one ReleaseReplay(FileName).
TReplay* AcquireReplay(const std::string& FileName, TReplayAccess Access, bool Force = false);
// At the last release the replay is freed (closing the file) and a requested move happens.
void ReleaseReplay(const std::string& FileName);
// Moves or renames the file when its last user releases it (nothing moves when a file already
// exists under NewName). Ignored for a name that is not open.
void RequestReplayMove(const std::string& FileName, const std::string& NewName);
bool IsReplayOpen(const std::string& FileName);

// Shutdown: waits until every replay is released, checking Attempts times at Interval (25 x
// 200 ms by default), then frees whatever is left. True when all had been released.
bool ShutdownReplayProvider(int32_t Attempts = 25,
                            std::chrono::milliseconds Interval = std::chrono::milliseconds(200));

// The object behind an acquisition, by class (the provider's choice, exposed for tests).
std::unique_ptr<TReplay> CreateReplayForFile(const std::string& FileName);

// RAII pairing of AcquireReplay and ReleaseReplay.
class TReplayLease {
  public:
    TReplayLease(std::string FileName, TReplayAccess Access, bool Force = false)
        : FFileName(std::move(FileName)), FReplay(AcquireReplay(FFileName, Access, Force))
    {
    }
    ~TReplayLease() { ReleaseReplay(FFileName); }
    TReplayLease(const TReplayLease&) = delete;
    TReplayLease& operator=(const TReplayLease&) = delete;
    TReplay* Get() const { return FReplay; }
    TReplay* operator->() const { return FReplay; }
    explicit operator bool() const { return FReplay != nullptr; }

  private:
    std::string FFileName;
    TReplay* FReplay;
};

} // namespace Qorva
