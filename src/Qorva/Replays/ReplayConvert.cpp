#include "Qorva/Replays/ReplayConvert.h"

#include "Halix/Utils/Files.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Replays/LRFReplay.h"

#include <filesystem>
#include <memory>

namespace Qorva {

namespace fs = std::filesystem;

namespace {

// Copies the blobs of Source into Out. A blob that cannot be read goes into Result.Damage; once
// one is missing without Salvage nothing more is written, but the rest is still read, so that
// the message can name everything that is missing.
class TCopier {
  public:
    TCopier(TReplay& Source, TLRFReplay& Out, const TConvertOptions& Options, TConvertResult& Result)
        : FSource(Source), FOut(Out), FOptions(Options), FResult(Result)
    {
        FTotal = static_cast<int64_t>(Source.KeyFrameIds().size() + Source.ChunkIds().size()) +
                 Source.ScreenshotCount();
    }

    // False when the copy must end: a stop request or a failed save.
    bool Run()
    {
        for (int32_t Id : FSource.KeyFrameIds())
            if (!Copy(
                    FResult.Damage.KeyFrames, FResult.KeyFrames, Id, [&] { return FSource.GetKeyFrame(Id); },
                    [&](const std::string& B) { FOut.AddKeyFrame(Id, B); }))
                return false;
        for (int32_t Id : FSource.ChunkIds())
            if (!Copy(
                    FResult.Damage.Chunks, FResult.Chunks, Id, [&] { return FSource.GetChunk(Id); },
                    [&](const std::string& B) { FOut.AddChunk(Id, B); }))
                return false;
        for (int32_t Id = 0; Id < FSource.ScreenshotCount(); ++Id)
            if (!Copy(
                    FResult.Damage.Screenshots, FResult.Screenshots, Id,
                    [&] { return FSource.GetScreenshot(Id); },
                    [&](const std::string& B) { FOut.AddScreenshot(B); }))
                return false;
        return true;
    }

  private:
    template <typename TRead, typename TWrite>
    bool Copy(std::vector<int32_t>& Missing, int32_t& Written, int32_t Id, TRead&& Read, TWrite&& Write)
    {
        if (FOptions.Stop && FOptions.Stop()) {
            FResult.Status = TConvertResult::TStatus::Interrupted;
            return false;
        }
        std::string Bytes;
        bool Readable = true;
        try {
            Bytes = Read();
        } catch (const EReplayException& E) {
            if (FResult.Damage.Reason.empty())
                FResult.Damage.Reason = E.what();
            Missing.push_back(Id);
            Readable = false;
        }
        if (Readable && (FOptions.Salvage || FResult.Damage.Empty())) {
            Write(Bytes);
            if (!FOut.LastSaveError().empty()) {
                FResult.Error = FOut.LastSaveError();
                return false;
            }
            ++Written;
        }
        if (FOptions.Progress)
            FOptions.Progress(++FDone, FTotal);
        return true;
    }

    TReplay& FSource;
    TLRFReplay& FOut;
    const TConvertOptions& FOptions;
    TConvertResult& FResult;
    int64_t FDone = 0;
    int64_t FTotal = 0;
};

void RemoveFile(const std::string& Name)
{
    std::error_code Ec;
    fs::remove(Name, Ec);
}

} // namespace

TConvertResult ConvertToLRF(TReplay& Source, const std::string& Target, const TConvertOptions& Options)
{
    TConvertResult Result;
    if (Source.LoadFailed) {
        Result.Error = Source.LoadError();
        return Result;
    }
    if (Source.GameId == 0 || Source.SpectatorKey.empty()) {
        Result.Error = "it names no game id or spectator key";
        return Result;
    }
    std::error_code Ec;
    if (fs::exists(Target, Ec)) {
        Result.Error = Target + " exists already; choose another name or remove it";
        return Result;
    }
    Result.Damage.Notes = Source.Damage();
    if (!Options.Salvage && !Result.Damage.Empty()) {
        Result.Status = TConvertResult::TStatus::Damaged;
        return Result;
    }

    RemoveStaleLRFTemporaries(Target);
    const std::string Temp = LRFTemporaryName(Target);
    try {
        TLRFReplay Out(Temp);
        Out.Load(TReplayAccess::Write);
        Out.GameId = Source.GameId;
        Out.Server = RiotNameOf(Source.Server);
        Out.SpectatorKey = Source.SpectatorKey;
        Out.ClientVersion = Source.ClientVersion;
        Out.EndStartupChunkId = Source.EndStartupChunkId;
        Out.StartGameChunkId = Source.StartGameChunkId;
        Out.MetaData = Source.MetaData;
        Halix::TJson& M = Out.MetaData;
        if (!M.contains("replayVersion"))
            M["replayVersion"] = ReplayFormatVersion;
        M["clientVersion"] = Source.ClientVersion;
        M["matchID"] = Source.GameId;
        M["region"] = RiotNameOf(Source.Server);
        M["spectatorMode"] = true;
        M["dataIndex"] = Halix::TJson::array();
        if (!Source.ObserverVersion.empty())
            Out.AddObserverVersion(Source.ObserverVersion);
        Out.AddSpectatorMetaData(Source.SpectatorMetaData);
        // The temporary file counts only once complete: no flush per blob, and the screenshots
        // (which would each rewrite the file) are written once, by Compact.
        Out.SetDeferredSaves(true);
        if (!TCopier(Source, Out, Options, Result).Run()) {
            if (Result.Status != TConvertResult::TStatus::Interrupted)
                Result.Error = "cannot write " + Target + " (" + Result.Error + ")";
        } else if (!Result.Damage.Empty() && !Options.Salvage) {
            Result.Status = TConvertResult::TStatus::Damaged;
        } else if (!Out.Compact()) {
            Result.Error = "cannot write " + Target + " (" + Out.LastSaveError() + ")";
        } else if (Options.Stop && Options.Stop()) {
            Result.Status = TConvertResult::TStatus::Interrupted;
        } else {
            Result.Status = TConvertResult::TStatus::Written;
        }
    } catch (const std::exception& E) {
        Result.Status = TConvertResult::TStatus::Failed;
        Result.Error = E.what();
    }
    if (Result.Status == TConvertResult::TStatus::Written) {
        std::string Error;
        if (Halix::MoveFileNoReplace(Temp, Target, &Error))
            return Result;
        Result.Status = TConvertResult::TStatus::Failed;
        Result.Error = fs::exists(Target, Ec) ? Target + " exists already"
                                              : "cannot move the new file into place (" + Error + ")";
    }
    RemoveFile(Temp);
    return Result;
}

} // namespace Qorva
