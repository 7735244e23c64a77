#pragma once
// Stand-ins for the game's and the League client's processes and a recording statistics overlay,
// shared by the tests of the game services and the whole-game scenarios.
#include "Halix/Utils/Processes.h"
#include "Qorva/Classes/GameViews.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Fakes {

inline const std::string IdleProgram = QUILLANE_FAKES_BIN_DIR "/Idle";

// A name no other test's process has, so parallel tests cannot find each other's.
inline std::string UniqueName(const std::string& Base)
{
    static std::atomic<int> Counter{0};
    return Base + std::to_string(::getpid()) + "x" + std::to_string(++Counter);
}

// A process that shows ArgumentZero (a Windows image path) and Arguments, as Wine shows a
// Windows program; ended when the object goes.
class TStandIn {
  public:
    TStandIn(const std::string& ArgumentZero, const std::vector<std::string>& Arguments)
    {
        Halix::TStartOptions Options;
        Options.Program = "/bin/bash";
        Options.Arguments = {"-c", "exec -a \"$0\" \"" + IdleProgram + "\" \"$@\"", ArgumentZero};
        Options.Arguments.insert(Options.Arguments.end(), Arguments.begin(), Arguments.end());
        Options.Environment.emplace_back("IDLE_MS", "60000");
        FPid = Halix::StartProcess(Options);
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < Deadline) {
            const auto Args = Halix::ReadArgumentsOfProcess(FPid);
            if (Args && !Args->empty() && (*Args)[0] == ArgumentZero)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "stand-in did not start: " << ArgumentZero;
    }
    ~TStandIn() { End(); }
    void End()
    {
        if (FPid <= 0)
            return;
        Halix::TerminateProcessById(FPid);
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Halix::ProcessExists(FPid) && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        FPid = 0;
    }
    int32_t Pid() const { return FPid; }

  private:
    int32_t FPid = 0;
};

class TRecordingOverlay final : public Qorva::IStatisticsView {
  public:
    void InitializeDisplay() override { ++Initialized; }
    void ShowLoadingMessage(const std::string&) override {}
    void HideLoadingMessage() override {}
    void EnableReload(bool) override {}
    void SetProgressMaximum(int32_t) override {}
    void StepProgress() override {}
    void ShowQueue(const std::string&) override {}
    void ShowSummoner(const Qorva::TSummoner&) override {}
    void ShowAverages(int32_t, const Qorva::TTeamAverages&, const Qorva::TTeamAverages&) override {}
    void GameEnded() override { ++Ended; }
    int Initialized = 0;
    int Ended = 0;
};

} // namespace Fakes
