#include "Qorva/Replays/ReplayProvider.h"

#include "Halix/Classes/LogFile.h"
#include "Qorva/Replays/LRFReplay.h"
#include "Qorva/Replays/QorvaReplay.h"
#include "Qorva/Replays/RiotReplay.h"

#include <filesystem>
#include <map>
#include <thread>

namespace Qorva {

namespace fs = std::filesystem;

namespace {

struct TReplayEntry {
    std::unique_ptr<TReplay> Replay;
    int32_t RefCount = 0;
    TReplayAccess Access = TReplayAccess::None;
    bool MoveRequested = false;
    std::string NewName;
};

std::mutex GLock;
std::map<std::string, TReplayEntry>& Entries()
{
    static auto* List = new std::map<std::string, TReplayEntry>();
    return *List;
}

bool Below(TReplayAccess Have, TReplayAccess Want)
{
    return Have == TReplayAccess::Failed || static_cast<uint8_t>(Have) < static_cast<uint8_t>(Want);
}

void MoveFile(const std::string& From, const std::string& To)
{
    std::error_code Ec;
    if (fs::exists(To, Ec))
        return;
    fs::rename(From, To, Ec);
    if (!Ec)
        return;
    // Across volumes a rename cannot work: copy, then delete the original.
    std::error_code CopyEc;
    fs::copy_file(From, To, CopyEc);
    if (CopyEc) {
        fs::remove(To, Ec);
        Halix::Log("Failed moving replay (" + CopyEc.message() + ")");
        return;
    }
    fs::remove(From, Ec);
}

} // namespace

std::unique_ptr<TReplay> CreateReplayForFile(const std::string& FileName)
{
    const fs::path Ext = fs::path(FileName).extension();
    if (Ext == ".replay")
        return std::make_unique<TQorvaReplay>(FileName);
    if (Ext == ".rofl")
        return std::make_unique<TRiotReplay>(FileName);
    return std::make_unique<TLRFReplay>(FileName);
}

TReplay* AcquireReplay(const std::string& FileName, TReplayAccess Access, bool Force)
{
    std::lock_guard Lock(GLock);
    auto& List = Entries();
    auto It = List.find(FileName);
    if (It == List.end()) {
        It = List.emplace(FileName, TReplayEntry{}).first;
        It->second.Access = Access;
        It->second.Replay = CreateReplayForFile(FileName);
        if (!It->second.Replay->Load(Access))
            It->second.Access = TReplayAccess::Failed;
    } else if (Below(It->second.Access, Access)) {
        It->second.Replay->Load(Access);
        It->second.Access = It->second.Replay->LoadFailed ? TReplayAccess::Failed : Access;
    }
    TReplayEntry& Entry = It->second;
    ++Entry.RefCount;
    if (Entry.Access == TReplayAccess::Failed && !Force)
        return nullptr;
    return Entry.Replay.get();
}

void ReleaseReplay(const std::string& FileName)
{
    std::lock_guard Lock(GLock);
    auto& List = Entries();
    const auto It = List.find(FileName);
    if (It == List.end())
        return;
    if (--It->second.RefCount > 0)
        return;
    const bool Move = It->second.MoveRequested;
    const std::string NewName = It->second.NewName;
    List.erase(It); // frees the replay, which closes the file
    if (Move)
        MoveFile(FileName, NewName);
}

void RequestReplayMove(const std::string& FileName, const std::string& NewName)
{
    std::lock_guard Lock(GLock);
    const auto It = Entries().find(FileName);
    if (It == Entries().end())
        return;
    It->second.MoveRequested = true;
    It->second.NewName = NewName;
}

bool IsReplayOpen(const std::string& FileName)
{
    std::lock_guard Lock(GLock);
    return Entries().count(FileName) > 0;
}

bool ShutdownReplayProvider(int32_t Attempts, std::chrono::milliseconds Interval)
{
    for (int32_t I = 0; I < Attempts; ++I) {
        {
            std::lock_guard Lock(GLock);
            if (Entries().empty())
                return true;
        }
        std::this_thread::sleep_for(Interval);
    }
    std::lock_guard Lock(GLock);
    const bool AllReleased = Entries().empty();
    Entries().clear();
    return AllReleased;
}

} // namespace Qorva
