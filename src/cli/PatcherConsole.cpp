#include "cli/PatcherConsole.h"

#include "Halix/Utils/ProgressLine.h"
#include "Halix/Utils/ThreadManager.h"
#include "cli/Interrupt.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// The window's parts as terminal output: the step as a line, the bar as a progress line.
class TConsolePatcherView final : public Qorva::ILoLPatcherView {
  public:
    void ShowPatcher(const std::string& Description) override { std::cout << Description << std::endl; }
    void SetStep(const std::string& Text) override
    {
        FinishLine();
        std::cout << Text << std::endl;
        FLine = std::make_unique<Halix::TProgressLine>(std::cout, "  ");
    }
    void SetProgress(int64_t Position, int64_t Maximum, const std::string&) override
    {
        if (FLine)
            FLine->Update(Position, Maximum);
    }
    void ShowPatchError(const std::string&) override { FinishLine(); } // printed by the caller
    void ClosePatcher() override { FinishLine(); }
    void FinishLine()
    {
        if (FLine)
            FLine->Finish();
        FLine.reset();
    }

  private:
    std::unique_ptr<Halix::TProgressLine> FLine;
};

} // namespace

Qorva::TPatchOutcome
RunPatcherOnConsole(const std::function<Qorva::TLoLPatcher*(Qorva::TLoLPatcher::TFinished)>& Start)
{
    TConsolePatcherView View;
    Qorva::SetLoLPatcherView(&View);
    struct TOutcome {
        std::mutex Lock;
        std::optional<Qorva::TPatchOutcome> Value;
    };
    auto Shared = std::make_shared<TOutcome>();
    Start([Shared](const Qorva::TPatchOutcome& Outcome) {
        std::lock_guard Lock(Shared->Lock);
        Shared->Value = Outcome;
    });
    const auto Finished = [&Shared] {
        std::lock_guard Lock(Shared->Lock);
        return Shared->Value.has_value();
    };
    if (WaitForInterrupt(Finished)) {
        std::cerr << "Interrupted; stopping the patch." << std::endl;
        Qorva::TLoLPatcher::Abort();
        WaitForInterrupt(Finished);
    }
    // What the patcher posted before it ended is shown before anything else is printed.
    Halix::WaitServingMainThread([] { return false; }, 50);
    View.FinishLine();
    Qorva::SetLoLPatcherView(nullptr);
    std::lock_guard Lock(Shared->Lock);
    return Shared->Value.value_or(Qorva::TPatchOutcome{});
}

TConsolePatcherStart::TConsolePatcherStart()
{
    Qorva::SetReplayPatcherStart([this](const std::string& Version, const std::string& ReplayName) {
        FVersion = Version;
        FReplayName = ReplayName;
    });
}

TConsolePatcherStart::~TConsolePatcherStart()
{
    Qorva::SetReplayPatcherStart({});
}

Qorva::TPatchOutcome TConsolePatcherStart::Run()
{
    std::cout << "The replay needs the replay client of game version " << FVersion << "; patching it first."
              << std::endl;
    return RunPatcherOnConsole([this](Qorva::TLoLPatcher::TFinished Finished) {
        return Qorva::TLoLPatcher::Create(FVersion, FReplayName, false, std::move(Finished));
    });
}
