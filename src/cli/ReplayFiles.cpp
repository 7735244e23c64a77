#include "cli/ReplayFiles.h"

#include "Qorva/Replays/QorvaReplay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Replays/RiotReplay.h"

#include <iostream>

std::string ReplayFormatName(const std::string& FileName)
{
    const auto Replay = Qorva::CreateReplayForFile(FileName);
    if (dynamic_cast<Qorva::TRiotReplay*>(Replay.get()))
        return "rofl";
    if (dynamic_cast<Qorva::TQorvaReplay*>(Replay.get()))
        return "replay";
    return "lrf";
}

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
    std::cerr << "Cannot read " << FileName << ": " << Replay->LoadError() << "\n";
    return nullptr;
}
