#include "Qorva/Replays/Replay.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/RandomAccessFile.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Classes/Champion.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Qorva {

using Halix::TJson;

namespace {

// Reads a file of its own or one its owner keeps open.
class TFileStream final : public TReplayStream {
  public:
    explicit TFileStream(const Halix::TRandomAccessFile& File) : FFile(File) {}
    explicit TFileStream(std::unique_ptr<Halix::TRandomAccessFile> Own) : FOwn(std::move(Own)), FFile(*FOwn)
    {
    }
    int64_t Size() const override { return FFile.Size(); }
    bool ReadAt(int64_t Offset, void* Buffer, size_t Length) const override
    {
        return FFile.ReadAt(Offset, Buffer, Length);
    }

  private:
    std::unique_ptr<Halix::TRandomAccessFile> FOwn;
    const Halix::TRandomAccessFile& FFile;
};

class TMemoryStream final : public TReplayStream {
  public:
    explicit TMemoryStream(std::string Bytes) : FBytes(std::move(Bytes)) {}
    int64_t Size() const override { return static_cast<int64_t>(FBytes.size()); }
    bool ReadAt(int64_t Offset, void* Buffer, size_t Length) const override
    {
        if (Offset < 0 || static_cast<uint64_t>(Offset) > FBytes.size() ||
            Length > FBytes.size() - static_cast<size_t>(Offset))
            return false;
        if (Length > 0)
            std::memcpy(Buffer, FBytes.data() + Offset, Length);
        return true;
    }

  private:
    std::string FBytes;
};

std::mutex GUserLock;
TAccount GUser;

// The class name the log shows for a failed load, in the program's usual naming.
std::string ExceptionClassName(const std::exception& E)
{
    if (dynamic_cast<const EReplayException*>(&E))
        return "EReplayException";
    if (dynamic_cast<const std::bad_alloc*>(&E))
        return "EOutOfMemory";
    return "Exception";
}

int32_t ClampToInt32(int64_t V)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t ChampionKeyOfPlayer(const TJson& Player)
{
    if (Halix::JsonExists(Player, "championId"))
        return Halix::JsonInt(Player, "championId");
    return ChampionByAnyName(Halix::JsonStr(Player, "champion")).Key;
}

} // namespace

TChampion MetaDataPlayerChampion(const TJson& Player)
{
    if (Halix::JsonExists(Player, "championId"))
        return ChampionByKey(Halix::JsonInt(Player, "championId"));
    return ChampionByAnyName(Halix::JsonStr(Player, "champion"));
}

int32_t MetaDataPlayerPosition(const TJson& Players, const TAccount& User)
{
    if (!Players.is_array() || !User.IsValid())
        return -1;
    const std::string Wanted = User.InternalName();
    for (size_t I = 0; I < Players.size(); ++I)
        if (TAccount::InternalName(Halix::JsonStr(Players[I], "summoner", "x")) == Wanted)
            return static_cast<int32_t>(I);
    return -1;
}

std::unique_ptr<TReplayStream> OpenReplayFileStream(const std::string& FileName, std::string* Error)
{
    auto File = std::make_unique<Halix::TRandomAccessFile>();
    if (!File->Open(FileName, Halix::TRandomAccessFile::TMode::Read)) {
        if (Error)
            *Error = File->LastError();
        return nullptr;
    }
    return std::make_unique<TFileStream>(std::move(File));
}

std::unique_ptr<TReplayStream> FileReplayStream(const Halix::TRandomAccessFile& File)
{
    return std::make_unique<TFileStream>(File);
}

std::string ReadStreamBytes(const TReplayStream& S, int64_t Pos, int64_t Length)
{
    if (Length < 0 || Length > MaxBlobLength)
        throw EReplayException("Array size too large (" + std::to_string(Length) + ")");
    if (Pos < 0 || Length > S.Size() - Pos)
        throw EReplayException("Unexpected end of replay file at " + std::to_string(Pos));
    std::string Bytes;
    TReplay::SetByteLength(Bytes, Length);
    if (!Bytes.empty() && !S.ReadAt(Pos, Bytes.data(), Bytes.size()))
        throw EReplayException("Unexpected end of replay file at " + std::to_string(Pos));
    return Bytes;
}

std::unique_ptr<TReplayStream> MemoryReplayStream(std::string Bytes)
{
    return std::make_unique<TMemoryStream>(std::move(Bytes));
}

TJson EmptyReplayMetaData()
{
    TJson M = TJson::object();
    M["screenshots"] = TJson::array();
    M["players"] = TJson::array();
    M["teams"] = TJson::array();
    M["dataIndex"] = TJson::array();
    return M;
}

TJson DefaultSpectatorMetaDataFor(int64_t GameId, const TServer& Server)
{
    TJson M = TJson::object();
    M["gameKey"] = {{"gameId", GameId}, {"platformId", ServerNameOf(Server)}};
    M["gameServerAddress"] = "";
    M["port"] = 0;
    M["encryptionKey"] = "";
    M["chunkTimeInterval"] = DefaultChunkInterval;
    M["startTime"] = "Jan 1, 1970 12:00:00 AM";
    M["gameEnded"] = false;
    M["lastChunkId"] = -1;
    M["lastKeyFrameId"] = -1;
    M["endStartupChunkId"] = 0;
    M["delayTime"] = 150000;
    M["pendingAvailableChunkInfo"] = TJson::array();
    M["pendingAvailableKeyFrameInfo"] = TJson::array();
    M["keyFrameTimeInterval"] = DefaultKeyFrameInterval;
    M["decodedEncryptionKey"] = "";
    M["startGameChunkId"] = 0;
    M["gameLength"] = 0;
    M["clientAddedLag"] = 30000;
    M["clientBackFetchingEnabled"] = false;
    M["clientBackFetchingFreq"] = 1000;
    M["interestScore"] = 1200;
    M["featuredGame"] = false;
    M["createTime"] = "Jan 1, 1970 12:00:00 AM";
    M["endGameChunkId"] = -1;
    M["endGameKeyFrameId"] = -1;
    M["endTime"] = "Jan 1, 1970 12:00:00 AM";
    return M;
}

int64_t LocalTimestampNow()
{
    return Halix::ToUnixSeconds(Halix::Now());
}

TReplay::TReplay(std::string Path)
    : FileName(std::move(Path)), MetaData(EmptyReplayMetaData()), SpectatorMetaData({{"default", true}})
{
}

TReplay::~TReplay()
{
    std::lock_guard Lock(WriteSection);
    FStream.reset();
}

bool TReplay::Load(TReplayAccess Access)
{
    std::lock_guard Lock(WriteSection);
    if (Access == TReplayAccess::Failed || static_cast<uint8_t>(FAccess) >= static_cast<uint8_t>(Access))
        return !LoadFailed;
    FAccess = Access;
    FIdentityRead = false;
    FDamage.clear();
    try {
        LoadContent();
        LoadFailed = false;
        FLoadError.clear();
    } catch (const std::exception& E) {
        LoadFailed = true;
        FLoadError = E.what();
        Halix::Log(ExceptionClassName(E) + " error loading replay:  " + FileName);
        // Error reports of failed replays upload the file to the maker's service only when the
        // remote configuration asks for it; that flag is off until remote configuration exists.
    }
    // A new recording keeps its {"default": true} marker (the recorder fetches the real document
    // while it is there); a damaged file gets the default document.
    if (!SpectatorMetaData.is_object() || SpectatorMetaData.empty() ||
        (LoadFailed && !SpectatorMetaData.contains("gameKey")))
        SpectatorMetaData = DefaultSpectatorMetaData();
    ApplyIntervals();
    UpdateFirstAvailable();
    return !LoadFailed;
}

TReplayAccess TReplay::CurrentAccess() const
{
    return FAccess;
}

std::string TReplay::LoadError() const
{
    return FLoadError;
}

void TReplay::ApplyIntervals()
{
    ChunkInterval = Halix::JsonInt(SpectatorMetaData, "chunkTimeInterval", DefaultChunkInterval);
    KeyFrameInterval = Halix::JsonInt(SpectatorMetaData, "keyFrameTimeInterval", DefaultKeyFrameInterval);
    if (ChunkInterval <= 0 || KeyFrameInterval < ChunkInterval) {
        ChunkInterval = DefaultChunkInterval;
        KeyFrameInterval = DefaultKeyFrameInterval;
    }
    ChunksPerKeyFrame = std::max(1, KeyFrameInterval / ChunkInterval);
}

bool TReplay::ContainsChunk(int32_t Id) const
{
    auto& Self = const_cast<TReplay&>(*this);
    std::lock_guard Lock(Self.WriteSection);
    return FChunks.count(Id) > 0;
}

bool TReplay::ContainsKeyFrame(int32_t Id) const
{
    auto& Self = const_cast<TReplay&>(*this);
    std::lock_guard Lock(Self.WriteSection);
    return FKeyFrames.count(Id) > 0;
}

std::vector<int32_t> TReplay::ChunkIds() const
{
    auto& Self = const_cast<TReplay&>(*this);
    std::lock_guard Lock(Self.WriteSection);
    std::vector<int32_t> R;
    for (const auto& [Id, D] : FChunks)
        R.push_back(Id);
    return R;
}

std::vector<int32_t> TReplay::KeyFrameIds() const
{
    auto& Self = const_cast<TReplay&>(*this);
    std::lock_guard Lock(Self.WriteSection);
    std::vector<int32_t> R;
    for (const auto& [Id, D] : FKeyFrames)
        R.push_back(Id);
    return R;
}

void TReplay::SetByteLength(std::string& Bytes, int64_t Length)
{
    if (Length < 0 || Length > MaxBlobLength)
        throw EReplayException("Array size too large (" + std::to_string(Length) + ")");
    Bytes.resize(static_cast<size_t>(Length));
}

void TReplay::NoteDamage(std::string What)
{
    Halix::Log("Damaged replay " + FileName + ": " + What);
    FDamage.push_back(std::move(What));
}

std::string TReplay::ReadBlob(const TReplayData& Data)
{
    // The index comes from the file: its length is checked against the bytes that are really
    // there before anything is allocated for it.
    if (!FStream || Data.Offset < 0 || Data.Length < 0 || Data.Length > FStream->Size() - Data.Offset)
        throw EReplayException("Blob " + std::to_string(Data.Id) + " lies past the end of the replay");
    std::string Bytes(static_cast<size_t>(Data.Length), '\0');
    if (!FStream->ReadAt(Data.Offset, Bytes.data(), Bytes.size()))
        throw EReplayException("Blob " + std::to_string(Data.Id) + " lies past the end of the replay");
    return Bytes;
}

std::string TReplay::ReadIndexed(const std::map<int32_t, TReplayData>& Index, int32_t Id)
{
    std::lock_guard Lock(WriteSection);
    const auto It = Index.find(Id);
    if (It == Index.end())
        return {};
    std::string Check;
    SetByteLength(Check, It->second.Length);
    return ReadBlob(It->second);
}

std::string TReplay::GetChunk(int32_t Id)
{
    return ReadIndexed(FChunks, Id);
}
std::string TReplay::GetKeyFrame(int32_t Id)
{
    return ReadIndexed(FKeyFrames, Id);
}

int32_t TReplay::ScreenshotCount() const
{
    auto& Self = const_cast<TReplay&>(*this);
    std::lock_guard Lock(Self.ScreenshotCS);
    return static_cast<int32_t>(FScreenshots.size());
}

std::string TReplay::GetScreenshot(int32_t Id)
{
    std::lock_guard Lock(WriteSection);
    TReplayData Data;
    {
        std::lock_guard ShotLock(ScreenshotCS);
        if (Id < 0 || static_cast<size_t>(Id) >= FScreenshots.size())
            return {};
        Data = FScreenshots[static_cast<size_t>(Id)];
    }
    if (Data.Length <= 0)
        return {};
    return ReadBlob(Data);
}

int32_t TReplay::ChunkIdToKeyFrameId(int32_t ChunkId) const
{
    const int64_t Per = std::max(1, ChunksPerKeyFrame);
    return ClampToInt32((int64_t(ChunkId) - EndStartupChunkId - 1) / Per + 1);
}

void TReplay::UpdateFirstAvailable()
{
    std::lock_guard Lock(WriteSection);
    const int64_t Per = std::max(1, ChunksPerKeyFrame);
    const int64_t Start = int64_t(EndStartupChunkId) + 1;
    // Only held chunks can start a candidate, so walking the index visits the same candidates as
    // stepping through every id, without a loop as long as a forged id range.
    for (auto It = FChunks.lower_bound(ClampToInt32(Start)); It != FChunks.end(); ++It) {
        const int64_t ChunkId = It->first;
        if (ChunkId >= EndGameChunkId)
            break;
        if (ChunkId < Start || (ChunkId - Start) % Per != 0)
            continue;
        bool All = true;
        for (int64_t C = ChunkId + 1; C < ChunkId + Per && All; ++C)
            All = C <= std::numeric_limits<int32_t>::max() && FChunks.count(static_cast<int32_t>(C)) > 0;
        const int32_t KeyFrame = ChunkIdToKeyFrameId(static_cast<int32_t>(ChunkId));
        if (All && FKeyFrames.count(KeyFrame) > 0) {
            FirstAvailableChunkId = static_cast<int32_t>(ChunkId);
            FirstAvailableKeyFrameId = KeyFrame;
            return;
        }
    }
}

void TReplay::InitializeMetaData(const std::string& InstalledClientVersion,
                                 const std::string& InstalledClientHash)
{
    std::lock_guard Lock(WriteSection);
    // The web API's RetrieveSummonerId would fill a missing summoner id here; until the web API
    // exists the id stays as the account has it.
    TJson& M = MetaData;
    M["replayVersion"] = ReplayFormatVersion;
    M["clientVersion"] = InstalledClientVersion;
    M["clientHash"] = InstalledClientHash;
    M["statsVersion"] = 0;
    M["timestamp"] = LocalTimestampNow();
    M["summonerName"] = Account.Name();
    M["region"] = RiotNameOf(Server);
    M["serverAddress"] = "";
    M["serverPort"] = 0;
    M["name"] = "";
    M["matchID"] = GameId;
    M["accountId"] = Account.Id();
    M["replayID"] = 0;
    M["spectatorMode"] = true;
    M["observerStream"] = false;
    M["isStream"] = false;
    M["firstWinBonus"] = 0;
    M["gameMode"] = 0;
    M["matchType"] = 0;
    M["queueId"] = -1;
    M["map"] = -1;
    M["dataIndex"] = TJson::array({{{"Key", "stream"}, {"Value", {{"offset", 0}, {"size", 0}}}}});
}

TJson TReplay::DefaultSpectatorMetaData() const
{
    return DefaultSpectatorMetaDataFor(GameId, Server);
}

TJson TReplay::GetGameInfo() const
{
    TJson Info = TJson::object();
    Info["gameId"] = GameId;
    Info["observers"] = {{"encryptionKey", SpectatorKey}};
    Info["gameType"] = "MATCHED_GAME";
    Info["gameQueueConfigId"] = Halix::JsonInt(MetaData, "queueId", -1);
    TJson Participants = TJson::array();
    for (const auto& P : Halix::JsonArray(MetaData, "players")) {
        TJson Out = TJson::object();
        Out["summonerId"] = Halix::JsonInt64(P, "accountId");
        Out["summonerName"] = Halix::JsonStr(P, "summoner");
        Out["championId"] = ChampionKeyOfPlayer(P);
        Out["teamId"] = Halix::JsonInt(P, "team", 1) * 100;
        Out["profileIconId"] = 0;
        Out["spell1Id"] = Halix::JsonInt(P, "spell1");
        Out["spell2Id"] = Halix::JsonInt(P, "spell2");
        Out["bot"] = false;
        if (const TJson* Perks = Halix::JsonFind(P, "perks"); Perks && Perks->is_object())
            Out["perks"] = *Perks;
        Participants.push_back(std::move(Out));
    }
    Info["participants"] = std::move(Participants);
    return Info;
}

void TReplay::UpdateName(const std::string&) {}

bool TReplay::IsReplayName(std::string_view Name)
{
    return Name.ends_with(".replay") || Name.ends_with(".lrf") || Name.ends_with(".rofl") ||
           IsRemoteReplay(Name);
}

bool TReplay::IsRemoteReplay(std::string_view Name)
{
    return Name.starts_with("remote://");
}

TAccount TReplay::ReplayUserAccount()
{
    std::lock_guard Lock(GUserLock);
    return GUser;
}

void TReplay::SetReplayUserAccount(const TAccount& Account)
{
    std::lock_guard Lock(GUserLock);
    GUser = Account;
    GUser.OnUpdate = nullptr;
}

} // namespace Qorva
