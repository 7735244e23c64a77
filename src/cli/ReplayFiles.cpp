#include "cli/ReplayFiles.h"

#include "Qorva/Replays/ReplayProvider.h"

#include <iostream>

std::unique_ptr<Qorva::TReplay> LoadReplayFile(const std::string& FileName, Qorva::TReplayAccess Access)
{
    // The commands own their object (no sharing is needed in a one-shot process), so a failed
    // load can still be inspected.
    auto Replay = Qorva::CreateReplayForFile(FileName);
    Replay->Load(Access);
    return Replay;
}

std::unique_ptr<Qorva::TReplay> LoadReadableReplay(const std::string& FileName)
{
    auto Replay = LoadReplayFile(FileName, Qorva::TReplayAccess::Read);
    if (!Replay->LoadFailed)
        return Replay;
    std::cerr << "Cannot read " << FileName << ": " << Replay->LoadError()
              << ". It is not a replay file or is damaged beyond repair." << std::endl;
    return nullptr;
}
