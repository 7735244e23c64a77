#include "Qorva/Replays/ReplayInfo.h"

#include "Qorva/Classes/Server.h"
#include "Qorva/Replays/QorvaReplay.h"
#include "Qorva/Replays/RiotReplay.h"

namespace Qorva {

using Halix::TJson;

std::string ReplayFormatName(const TReplay& Replay)
{
    if (dynamic_cast<const TRiotReplay*>(&Replay))
        return "rofl";
    if (dynamic_cast<const TQorvaReplay*>(&Replay))
        return "replay";
    return "lrf";
}

TJson ReplayInfo(const TReplay& R)
{
    const bool Failed = R.LoadFailed;
    const bool Identity = !Failed || R.IdentityRead();
    const bool Index = !Failed;
    const auto Known = [](bool Is, TJson Value) { return Is ? std::move(Value) : TJson(nullptr); };
    TJson J = TJson::object();
    J["infoVersion"] = ReplayInfoVersion;
    J["file"] = R.FileName;
    J["format"] = ReplayFormatName(R);
    J["loadFailed"] = Failed;
    J["error"] = Known(Failed, R.LoadError());
    J["damage"] = R.Damage();
    J["gameId"] = Known(Identity, R.GameId);
    J["region"] = Known(Identity, RiotNameOf(R.Server));
    J["platform"] = Known(Identity, ServerNameOf(R.Server));
    J["clientVersion"] = Known(Identity, R.ClientVersion);
    // LRF files keep the observer version among their records: a failed load may not have
    // reached it.
    J["observerVersion"] = Known(!Failed || !R.ObserverVersion.empty(), R.ObserverVersion);
    J["endStartupChunkId"] = Known(Identity, R.EndStartupChunkId);
    J["startGameChunkId"] = Known(Identity, R.StartGameChunkId);
    J["endGameChunkId"] = Known(Index, R.EndGameChunkId);
    J["endGameKeyFrameId"] = Known(Index, R.EndGameKeyFrameId);
    J["firstAvailableChunkId"] = Known(Index, R.FirstAvailableChunkId);
    J["firstAvailableKeyFrameId"] = Known(Index, R.FirstAvailableKeyFrameId);
    J["chunks"] = Known(Index, R.ChunkIds());
    J["keyFrames"] = Known(Index, R.KeyFrameIds());
    J["screenshots"] = Known(Index, R.ScreenshotCount());
    J["complete"] = Known(Index, R.CompleteFromStart());
    J["metadata"] = Known(Identity, R.MetaData);
    return J;
}

std::string ReplayInfoText(const TJson& Info)
{
    if (!Info.is_object() || Info.empty())
        return Halix::JsonDump(Info);
    std::string Text = "{";
    bool First = true;
    for (const auto& [Key, Value] : Info.items()) {
        Text += First ? "\n  " : ",\n  ";
        Text += Halix::JsonDump(TJson(Key)) + ": " + Halix::JsonDump(Value);
        First = false;
    }
    return Text + "\n}";
}

} // namespace Qorva
