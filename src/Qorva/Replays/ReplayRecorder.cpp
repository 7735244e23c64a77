#include "Qorva/Replays/ReplayRecorder.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/LRFReplay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Utils/LoLSettings.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

namespace Qorva {

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<IScreenshotSource*> GScreenshotSource{nullptr};
std::mutex GHooksLock;
TRecorderHooks GHooks;
// The registry: game id -> running recorder. It does not own them; each removes itself.
std::mutex GRegistryLock;
std::map<int64_t, TReplayRecorder*> GRegistry;

// A hostile server must not make one poll fetch millions of ids or stall the recorder.
constexpr int32_t MaxIdsPerPoll = 256;

int64_t NowMs()
{
    return std::chrono::duration_cast<milliseconds>(TClock::now().time_since_epoch()).count();
}

int32_t JsonId(const Halix::TJson& Doc, const char* Key, int32_t Default)
{
    const auto It = Doc.find(Key);
    if (It == Doc.end() || !It->is_number_integer())
        return Default;
    const int64_t V = It->get<int64_t>();
    return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
}

} // namespace

void SetScreenshotSource(IScreenshotSource* Source)
{
    GScreenshotSource = Source;
}

bool MakeScreenshot(TLRFReplay& Replay, const Halix::TProcessInfo& Process, int32_t Quality)
{
    IScreenshotSource* Source = GScreenshotSource;
    if (!Source)
        return false;
    std::string Jpeg;
    try {
        Jpeg = Source->CaptureWindowJpeg(Process, std::clamp(Quality, 1, 100));
        if (Jpeg.empty())
            return false;
        Replay.AddScreenshot(Jpeg);
    } catch (const std::bad_alloc&) {
        Halix::Log("Error: No memory left to save screenshot");
        return false;
    } catch (const EReplayException& E) {
        Halix::Log(std::string("Error saving screenshot (") + E.what() + ")");
        return false;
    }
    return true;
}

void SetRecorderHooks(TRecorderHooks Hooks)
{
    std::lock_guard Lock(GHooksLock);
    GHooks = std::move(Hooks);
}

std::string RecordingFileName(int64_t GameId, const TServer& Server)
{
    return (std::filesystem::path(ReplayDirectory()) /
            ("replay_" + std::to_string(GameId) + "_" + Halix::UpperCase(RiotNameOf(Server)) + ".lrf"))
        .string();
}

// The thread body's state: the HTTP client, the next ids and the failure counts.
class TReplayRecorder::TSession {
  public:
    explicit TSession(TReplayRecorder& Owner)
        : FOwner(Owner), FLrf(*Owner.FReplay), FHttp(Halix::NewHttpClient()),
          FBase(Owner.FRequest.SpectatorBase.empty() ? SpectatorUrlOf(Owner.FRequest.Server)
                                                     : Owner.FRequest.SpectatorBase),
          FKey(ServerNameOf(Owner.FRequest.Server) + "/" + std::to_string(Owner.FRequest.GameId))
    {
        FHttp.SetStopToken(Owner.StopToken());
    }

    void Run()
    {
        const TRecorderTimings& T = FOwner.FRequest.Timings;
        FetchVersionAndMetaData();
        FNextPoll = NowMs();
        FNextShot = FNextPoll + T.FirstScreenshot.count();
        do {
            if (FOwner.Continued()) {
                FOwner.FTerminateScheduled = false;
                FOwner.FTerminationCancelled = false;
                FOwner.FGameStatsEvent.ResetEvent();
            }
            while (!(FEnd > 0 && FNextChunk > FEnd) && !FOwner.Terminated() && !FOwner.EndDue()) {
                Screenshot();
                if (NowMs() >= FNextPoll)
                    Poll();
                else
                    FOwner.FWake.WaitFor(static_cast<int32_t>(T.Idle.count()));
                FOwner.FWake.ResetEvent();
            }
            if (FOwner.Terminated())
                return;
            if (FOwner.FRequest.GameEnded)
                FOwner.FRequest.GameEnded(FOwner.FRequest.GameId);
            WaitForStats();
        } while (FOwner.Continued() && !FOwner.Terminated());
        if (!FOwner.Terminated() && !FLrf.Compact())
            Halix::Log("Error compacting replay file " + FOwner.FFileName + " (" + FLrf.LastSaveError() +
                       ")");
    }

  private:
    // The body of a successful answer (bounded: no blob is larger), else nullopt.
    std::optional<std::string> Get(const std::string& Path)
    {
        std::string Body;
        const auto Response = FHttp.Get(FBase + Path, [&Body](std::string_view Part) {
            if (Body.size() + Part.size() > static_cast<size_t>(MaxBlobLength))
                return false;
            Body.append(Part);
            return true;
        });
        if (!Response.Ok())
            return std::nullopt;
        return Body;
    }

    void FetchVersionAndMetaData()
    {
        try {
            if (FLrf.ObserverVersion.empty()) {
                auto Version = Get("version");
                FLrf.AddObserverVersion(Version && !Version->empty() ? *Version : "1.82.0");
            }
            if (FLrf.SpectatorMetaData.contains("default")) {
                auto Text = Get("getGameMetaData/" + FKey + "/1/token");
                auto Doc = Text ? Halix::TJson::parse(*Text, nullptr, false) : Halix::TJson();
                if (Doc.is_object())
                    FLrf.AddSpectatorMetaData(Doc);
            }
        } catch (const EReplayException& E) {
            Halix::Log(std::string("Error saving replay file (") + E.what() + ")");
        }
        AddStubOnce();
    }

    void Poll()
    {
        const TRecorderTimings& T = FOwner.FRequest.Timings;
        const auto Text = Get("getLastChunkInfo/" + FKey + "/0/token");
        Halix::TJson Info = Text ? Halix::TJson::parse(*Text, nullptr, false) : Halix::TJson();
        if (!Info.is_object())
            Info = Halix::TJson::object();
        // Without an answer nothing is asked for: a server that is away must not use up the
        // failures of the blobs it announced before.
        const bool Answered = !Info.empty();
        {
            std::lock_guard Lock(FLrf.WriteSection);
            FLrf.EndStartupChunkId = JsonId(Info, "endStartupChunkId", FLrf.EndStartupChunkId);
            FLrf.StartGameChunkId = JsonId(Info, "startGameChunkId", FLrf.StartGameChunkId);
        }
        FEnd = JsonId(Info, "endGameChunkId", 0);
        const int32_t Chunk = std::min(JsonId(Info, "chunkId", 0), FNextChunk + MaxIdsPerPoll);
        const int64_t Hint =
            std::clamp<int64_t>(JsonId(Info, "nextAvailableChunk", 0), 0, T.EmptyPollDelay.count());
        FNextPoll = NowMs() + (Chunk == 0 ? T.EmptyPollDelay.count() : Hint + T.PollMargin.count());

        for (int32_t N = FNextChunk; N <= Chunk && N > 0 && !FOwner.Terminated(); ++N) {
            if (FLrf.ContainsChunk(N)) {
                FNextChunk += N == FNextChunk ? 1 : 0;
                continue;
            }
            FLastKeyFrame =
                std::min(JsonId(Info, "keyFrameId", FLastKeyFrame), FNextKeyFrame + MaxIdsPerPoll);
            if (Fetch(true, N)) {
                FNextChunk += N == FNextChunk ? 1 : 0;
                if (FOwner.FRequest.Progress)
                    FOwner.FRequest.Progress(N, FEnd);
                if (FOwner.FHooks.ChunkStored)
                    FOwner.FHooks.ChunkStored(FOwner.FRequest.GameId);
            } else if (GiveUp(FChunkFailures, N, FNextChunk)) {
                Halix::Log("Failed loading chunk " + std::to_string(N));
            }
        }
        for (int32_t N = FNextKeyFrame; Answered && N <= FLastKeyFrame && N > 0 && !FOwner.Terminated();
             ++N) {
            if (FLrf.ContainsKeyFrame(N) || Fetch(false, N))
                FNextKeyFrame += N == FNextKeyFrame ? 1 : 0;
            else if (GiveUp(FKeyFrameFailures, N, FNextKeyFrame))
                Halix::Log("Failed loading keyframe " + std::to_string(N));
        }
        AddStubOnce();
    }

    // One more failure of Id; true (and Next advanced) when it is the lowest missing one and has
    // now failed three times.
    static bool GiveUp(std::map<int32_t, int32_t>& Failures, int32_t Id, int32_t& Next)
    {
        const int32_t Count = ++Failures[Id];
        if (Id != Next || Count <= 2)
            return false;
        ++Next;
        return true;
    }

    bool Fetch(bool IsChunk, int32_t Id)
    {
        const auto Body = Get((IsChunk ? "getGameDataChunk/" : "getKeyFrame/") + FKey + "/" +
                              std::to_string(Id) + "/token");
        if (!Body || Body->empty())
            return false;
        try {
            if (IsChunk)
                FLrf.AddChunk(Id, *Body);
            else
                FLrf.AddKeyFrame(Id, *Body);
        } catch (const EReplayException& E) {
            Halix::Log(std::string("Error saving replay file (") + E.what() + ")");
            return false;
        }
        return true;
    }

    void AddStubOnce()
    {
        if (FStubDone)
            return;
        std::error_code Error;
        if (!std::filesystem::is_regular_file(FOwner.FFileName, Error))
            return;
        FStubDone = true;
        TDatabase* Db = MatchDatabase();
        if (Db &&
            Db->AddGameStub(FOwner.FRequest.GameId, FOwner.FRequest.Server, Halix::Now(), FOwner.FFileName,
                            "") &&
            FOwner.FHooks.StubAdded)
            FOwner.FHooks.StubAdded(FOwner.FRequest.GameId);
    }

    void Screenshot()
    {
        const TRecorderTimings& T = FOwner.FRequest.Timings;
        const int64_t Now = NowMs();
        if (Now < FNextShot || !FOwner.FAddScreenshots || !FOwner.FHooks.GameOngoing ||
            !FOwner.FHooks.GameOngoing())
            return;
        if (!FOwner.FHooks.ScreenshotReady || !FOwner.FHooks.ScreenshotReady()) {
            FNextShot += T.ScreenshotRetry.count();
            return;
        }
        FNextShot += FOwner.FScreenshotIntervalMs;
        // Full screen (0) cannot be captured.
        if (FOwner.FWindowMode == "0")
            return;
        const Halix::TProcessInfo Window =
            FOwner.FHooks.GameWindow ? FOwner.FHooks.GameWindow() : Halix::TProcessInfo{};
        if (MakeScreenshot(FLrf, Window, FOwner.FScreenshotQuality) && FOwner.FHooks.ScreenshotAdded)
            FOwner.FHooks.ScreenshotAdded(FOwner.FRequest.GameId);
    }

    void WaitForStats()
    {
        const TRecorderTimings& T = FOwner.FRequest.Timings;
        const int64_t Deadline = NowMs() + T.StatsWait.count();
        while (!FOwner.FGameStatsEvent.IsSet() && !FOwner.Terminated() && !FOwner.Continued()) {
            const int64_t Left = Deadline - NowMs();
            if (Left <= 0)
                return;
            FOwner.FWake.WaitFor(static_cast<int32_t>(std::min<int64_t>(Left, T.StatsWaitSlice.count())));
            FOwner.FWake.ResetEvent();
        }
    }

    TReplayRecorder& FOwner;
    TLRFReplay& FLrf;
    Halix::THttpClient FHttp;
    const std::string FBase;
    const std::string FKey;
    int32_t FNextChunk = 1;    // next chunk
    int32_t FNextKeyFrame = 1; // next key frame
    int32_t FLastKeyFrame = 0; // last announced key frame
    int32_t FEnd = 0;          // the game's last chunk; 0 while it runs
    int64_t FNextPoll = 0;
    int64_t FNextShot = 0;
    std::map<int32_t, int32_t> FChunkFailures;
    std::map<int32_t, int32_t> FKeyFrameFailures;
    bool FStubDone = false;
};

TReplayRecorder::TReplayRecorder(TRecordingRequest Request)
    : Halix::TManagedThread(true, nullptr, [this] { Finish(); }), FRequest(std::move(Request))
{
    FFileName =
        FRequest.FileName.empty() ? RecordingFileName(FRequest.GameId, FRequest.Server) : FRequest.FileName;
    {
        std::lock_guard Lock(GHooksLock);
        FHooks = GHooks;
    }
    if (HasSettings()) {
        FAddScreenshots = Halix::ReadSetting(Settings(), SettingKey::AddScreenshots);
        FScreenshotQuality = Halix::ReadSetting(Settings(), SettingKey::ScreenshotQuality);
        FScreenshotIntervalMs =
            int64_t(std::max(1, Halix::ReadSetting(Settings(), SettingKey::ScreenshotFrequency))) * 1000;
    }
    if (FRequest.Timings.ScreenshotInterval.count() > 0)
        FScreenshotIntervalMs = FRequest.Timings.ScreenshotInterval.count();
    FWindowMode = ReadGameConfig("General", "WindowMode", "2");
}

TReplayRecorder::~TReplayRecorder() = default;

bool TReplayRecorder::Create(TRecordingRequest Request)
{
    const int64_t GameId = Request.GameId;
    if (GameId <= 0) {
        Halix::Log("Replay recording not started: no game id");
        return false;
    }
    auto* Recorder = new TReplayRecorder(std::move(Request));
    const std::string FileName = Recorder->FFileName;
    std::error_code Error;
    std::filesystem::create_directories(std::filesystem::path(FileName).parent_path(), Error);
    {
        std::lock_guard Lock(GRegistryLock);
        if (GRegistry.count(GameId)) {
            Halix::Log("Replay recording of game " + std::to_string(GameId) + " runs already");
            delete Recorder;
            return false;
        }
        GRegistry[GameId] = Recorder;
    }
    // A half-written file (a killed recording) is continued, also when its load failed.
    const bool Existed = std::filesystem::is_regular_file(FileName, Error);
    auto* Replay = dynamic_cast<TLRFReplay*>(AcquireReplay(FileName, TReplayAccess::Write, true));
    if (!Replay || Replay->CurrentAccess() != TReplayAccess::Write) {
        ReleaseReplay(FileName);
        Halix::Log("Replay recording not started: cannot write " + FileName);
        std::lock_guard Lock(GRegistryLock);
        GRegistry.erase(GameId);
        delete Recorder;
        return false;
    }
    const TRecordingRequest& R = Recorder->FRequest;
    {
        std::lock_guard Lock(Replay->WriteSection);
        Replay->GameId = GameId;
        Replay->Server = R.Server;
        Replay->Account = R.Account;
        Replay->SpectatorKey = R.SpectatorKey;
        Replay->Spectator = R.Spectator;
        if (!Existed) {
            Replay->InitializeMetaData(R.ClientVersion, R.ClientHash);
            Replay->MetaData["players"] = R.PlayerList;
            Replay->MetaData["queueId"] = R.Queue;
            Replay->MetaData["map"] = R.Map;
        }
    }
    {
        std::lock_guard Lock(GRegistryLock);
        Recorder->FReplay = Replay;
    }
    if (Recorder->FHooks.ReplayFileChosen)
        Recorder->FHooks.ReplayFileChosen(GameId, FileName);
    Halix::Log("Replay recording started (" + std::to_string(GameId) + ", " + R.Server + ")");
    Recorder->Start();
    return true;
}

void TReplayRecorder::Execute()
{
    // A stop request (shutdown) must end the waits at once.
    std::stop_callback Wake(StopToken(), [this] { FWake.SetEvent(); });
    TSession(*this).Run();
}

void TReplayRecorder::Finish()
{
    Halix::Log("Replay recording finished (" + std::to_string(FRequest.GameId) + ", " + FRequest.Server +
               ")");
    TLRFReplay* Replay = nullptr;
    {
        std::lock_guard Lock(GRegistryLock);
        std::swap(Replay, FReplay);
    }
    if (Replay) {
        Replay->UpdateMetaData();
        ReleaseReplay(FFileName);
    }
    std::lock_guard Lock(GRegistryLock);
    GRegistry.erase(FRequest.GameId);
}

bool TReplayRecorder::EndDue() const
{
    return FTerminateScheduled && !FTerminationCancelled && NowMs() >= FTerminateTime;
}

bool TReplayRecorder::Continued() const
{
    return FTerminateScheduled && FTerminationCancelled;
}

void TReplayRecorder::Terminate(int64_t GameId, int32_t DelaySeconds)
{
    std::lock_guard Lock(GRegistryLock);
    const auto It = GRegistry.find(GameId);
    if (It == GRegistry.end())
        return;
    It->second->FTerminateTime = NowMs() + int64_t(DelaySeconds) * 1000;
    It->second->FTerminationCancelled = false;
    It->second->FTerminateScheduled = true;
    It->second->FWake.SetEvent();
}

void TReplayRecorder::CancelTermination(int64_t GameId)
{
    std::function<void(int64_t, const std::string&)> Chosen;
    std::string FileName;
    {
        std::lock_guard Lock(GRegistryLock);
        const auto It = GRegistry.find(GameId);
        if (It == GRegistry.end() || !It->second->FTerminateScheduled)
            return;
        It->second->FTerminationCancelled = true;
        It->second->FWake.SetEvent();
        Chosen = It->second->FHooks.ReplayFileChosen;
        FileName = It->second->FFileName;
    }
    if (Chosen)
        Chosen(GameId, FileName);
}

namespace {

// The players of the game's statistics rows, as the metadata keeps them; nullopt when the
// database has no rows (or none is open).
std::optional<Halix::TJson> StatsFromDatabase(int64_t GameId, Halix::TJson& Match)
{
    TDatabase* Db = MatchDatabase();
    if (!Db)
        return std::nullopt;
    Halix::TJson Players = Halix::TJson::array();
    try {
        auto Q = Db->OpenQuery(
            {"SELECT creation, duration, queueType, winningTeam, mapId, goldEarned, deaths, totalHeal, "
             "largestMultiKill, magicDamageTaken, killingSprees, participant.name, item0, item1, item2, "
             "item3, "
             "item4, item5, item6, spell1Id, spell2Id, magicDamageDealt, championName, kills, "
             "totalDamageTaken, assists, neutralMinionsKilled, minionsKilled, champLevel, totalDamageDealt, "
             "physicalDamageTaken, physicalDamageDealt, teamId, championId FROM match JOIN participant ON "
             "(match.gameId = participant.gameId) AND (match.region = participant.region) WHERE "
             "match.gameId = ?",
             {GameId}});
        for (; !Q->Eof(); Q->Next()) {
            if (Players.empty()) {
                const std::string Queue = Q->AsString("queueType");
                Match["timestamp"] = Q->AsInt64("creation") / 1000;
                Match["matchLength"] = Q->AsInt64("duration");
                Match["winningTeam"] = Q->AsInt64("winningTeam");
                Match["map"] = Q->AsInt64("mapId");
                Match["queueType"] = Queue;
                Match["ranked"] = Halix::LowerCase(Queue).find("ranked") != std::string::npos;
            }
            Halix::TJson P = Halix::TJson::object();
            const auto Int = [&Q](const char* Column) { return Q->AsInt64(Column); };
            P["gold"] = Int("goldEarned");
            P["deaths"] = Int("deaths");
            P["healed"] = Int("totalHeal");
            P["largestMultiKill"] = Int("largestMultiKill");
            P["magicDamageTaken"] = Int("magicDamageTaken");
            P["killingSpree"] = Int("killingSprees");
            P["summoner"] = Q->AsString("name");
            for (int N = 1; N <= 7; ++N)
                P["item" + std::to_string(N)] = Int(("item" + std::to_string(N - 1)).c_str());
            P["won"] = Int("winningTeam") * 100 == Int("teamId");
            P["spell1"] = Int("spell1Id");
            P["spell2"] = Int("spell2Id");
            P["accountId"] = 0;
            P["magicDamageDealt"] = Int("magicDamageDealt");
            P["champion"] = Q->AsString("championName");
            P["championId"] = Int("championId");
            P["kills"] = Int("kills");
            P["damageTaken"] = Int("totalDamageTaken");
            P["timeDead"] = 0;
            P["assists"] = Int("assists");
            P["neutralMinionsKilled"] = Int("neutralMinionsKilled");
            P["minions"] = Int("minionsKilled");
            P["level"] = Int("champLevel");
            P["damageDealt"] = Int("totalDamageDealt");
            P["physicalDamageDealt"] = Int("physicalDamageDealt");
            P["team"] = Int("teamId") / 100;
            P["physicalDamageTaken"] = Int("physicalDamageTaken");
            P["nodeNeutralizes"] = -1;
            Players.push_back(std::move(P));
        }
    } catch (const std::exception& E) {
        Halix::Log(std::string("Error reading the statistics of game ") + std::to_string(GameId) + " (" +
                   E.what() + ")");
        return std::nullopt;
    }
    if (Players.empty())
        return std::nullopt;
    return Players;
}

} // namespace

void TReplayRecorder::RetrieveGameStats(int64_t GameId, const std::string& Title)
{
    if (!IsRecording(GameId))
        return;
    Halix::TJson Match = Halix::TJson::object();
    const auto Players = StatsFromDatabase(GameId, Match);
    std::lock_guard Lock(GRegistryLock);
    const auto It = GRegistry.find(GameId);
    if (It == GRegistry.end())
        return;
    TReplayRecorder& R = *It->second;
    if (Players && R.FReplay) {
        std::lock_guard Write(R.FReplay->WriteSection);
        Halix::TJson& M = R.FReplay->MetaData;
        M["name"] = Title;
        for (auto& [K, V] : Match.items())
            M[K] = V;
        M["players"] = *Players;
    }
    R.FGameStatsEvent.SetEvent();
    R.FWake.SetEvent();
}

void TReplayRecorder::SignalNoStats(int64_t GameId)
{
    std::lock_guard Lock(GRegistryLock);
    const auto It = GRegistry.find(GameId);
    if (It == GRegistry.end())
        return;
    It->second->FGameStatsEvent.SetEvent();
    It->second->FWake.SetEvent();
}

void TReplayRecorder::Abort(int64_t GameId)
{
    std::lock_guard Lock(GRegistryLock);
    const auto It = GRegistry.find(GameId);
    if (It != GRegistry.end())
        It->second->Terminate();
}

bool TReplayRecorder::IsRecording(int64_t GameId)
{
    std::lock_guard Lock(GRegistryLock);
    return GRegistry.count(GameId) > 0;
}

bool TReplayRecorder::RecordingsOngoing()
{
    std::lock_guard Lock(GRegistryLock);
    return !GRegistry.empty();
}

std::string TReplayRecorder::FileNameOf(int64_t GameId)
{
    std::lock_guard Lock(GRegistryLock);
    const auto It = GRegistry.find(GameId);
    return It == GRegistry.end() ? std::string() : It->second->FFileName;
}

} // namespace Qorva
