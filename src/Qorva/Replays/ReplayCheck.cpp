/*
 * Reads every blob a replay's index claims, through the same public getters the server uses, and
 * collects the ids whose read throws; the first exception's message becomes the one shared reason.
 * Describe folds those lists, plus the reader's load-time notes, into one sentence.
 */
#include "Qorva/Replays/ReplayCheck.h"

namespace Qorva {

namespace {

// "chunk 6" / "chunks 6-7, 9"
std::string Named(const char* One, const char* Many, const std::vector<int32_t>& Ids)
{
    // The size picks the noun: {6} gives "chunk 6", {6, 7, 9} gives "chunks 6-7, 9".
    return std::string(Ids.size() == 1 ? One : Many) + " " + IdRanges(Ids);
}

} // namespace

std::string IdRanges(const std::vector<int32_t>& Ids)
{
    std::string S;
    for (size_t I = 0; I < Ids.size();) {
        size_t J = I;
        while (J + 1 < Ids.size() && int64_t(Ids[J + 1]) == int64_t(Ids[J]) + 1)
            ++J;
        S += (S.empty() ? "" : ", ") + std::to_string(Ids[I]) + (J > I ? "-" + std::to_string(Ids[J]) : "");
        I = J + 1;
    }
    return S;
}

std::string TReplayDamage::Describe() const
{
    std::vector<std::string> Parts;
    if (!Chunks.empty())
        Parts.push_back(Named("chunk", "chunks", Chunks));
    if (!KeyFrames.empty())
        Parts.push_back(Named("key frame", "key frames", KeyFrames));
    if (!Screenshots.empty())
        Parts.push_back(Named("screenshot", "screenshots", Screenshots));
    std::string Text;
    for (size_t I = 0; I < Parts.size(); ++I)
        Text += (I == 0 ? "" : I + 1 == Parts.size() ? " and " : ", ") + Parts[I];
    if (!Text.empty())
        Text += " cannot be read (" + Reason + ")";
    for (const auto& Note : Notes)
        Text += (Text.empty() ? "" : "; ") + Note;
    return Text;
}

TReplayDamage CheckReplay(TReplay& Replay)
{
    TReplayDamage Damage;
    // Copied first, so Empty() is false for load-time damage even when every blob reads.
    Damage.Notes = Replay.Damage();
    const auto Try = [&](std::vector<int32_t>& Bad, int32_t Id, auto&& Read) {
        try {
            Read(Id);
        } catch (const std::exception& E) {
            // Only the first failure's message is kept; later ones just add their id.
            if (Damage.Reason.empty())
                Damage.Reason = E.what();
            Bad.push_back(Id);
        }
    };
    for (int32_t Id : Replay.ChunkIds())
        Try(Damage.Chunks, Id, [&](int32_t I) { Replay.GetChunk(I); });
    for (int32_t Id : Replay.KeyFrameIds())
        Try(Damage.KeyFrames, Id, [&](int32_t I) { Replay.GetKeyFrame(I); });
    // Screenshots are numbered 0 to count-1, the range GetScreenshot serves.
    for (int32_t Id = 0; Id < Replay.ScreenshotCount(); ++Id)
        Try(Damage.Screenshots, Id, [&](int32_t I) { Replay.GetScreenshot(I); });
    return Damage;
}

} // namespace Qorva
