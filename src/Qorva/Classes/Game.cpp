#include "Qorva/Classes/Game.h"

#include "Halix/Classes/LogFile.h"
#include "Qorva/Global.h"

#include <mutex>
#include <utility>

namespace Qorva {

namespace {

std::mutex GGameLock; // guards the three values below; each is replaced as a whole
std::shared_ptr<TGame> GCurrentGame;
std::optional<TGame::TPreparedGameInfo> GPrepared;
std::optional<TGame::TClientCredentials> GCredentials;

} // namespace

int64_t LocalGameIdDif()
{
    return Halix::ReadSetting(Settings(), SettingKey::LocalGameIdDif);
}

void StoreLocalGameIdDif(int64_t Difference)
{
    Halix::Log("GameId diff: " + std::to_string(Difference));
    Halix::WriteSetting(Settings(), SettingKey::LocalGameIdDif, Difference);
}

TGame::TGame() : Queue(TQueue::ById(-1)) {}

void TGame::ResetWhileRunning()
{
    std::vector<Halix::TScopedConnection> Dropped;
    std::lock_guard Lock(DataLock);
    if (!Replay) {
        GameInfo = Halix::TJson::object();
        Queue = TQueue::ByInternalName("UNKNOWN");
    }
    Summoners.clear();
    Dropped.swap(Translations);
}

void TGame::PrepareGameInfo(const Halix::TJson& GameInfo)
{
    TPreparedGameInfo Info{GameInfo, std::chrono::steady_clock::now()};
    std::lock_guard Lock(GGameLock);
    GPrepared = std::move(Info);
}

std::optional<TGame::TPreparedGameInfo> TGame::PreparedGameInfo()
{
    std::lock_guard Lock(GGameLock);
    return GPrepared;
}

void TGame::ClearPreparedGameInfo()
{
    std::lock_guard Lock(GGameLock);
    GPrepared.reset();
}

void TGame::StoreClientCredentials(const Halix::TJson& Data)
{
    TClientCredentials Credentials{Data, std::chrono::steady_clock::now()};
    std::lock_guard Lock(GGameLock);
    GCredentials = std::move(Credentials);
}

std::optional<TGame::TClientCredentials> TGame::ClientCredentials()
{
    std::lock_guard Lock(GGameLock);
    return GCredentials;
}

void TGame::ClearClientCredentials()
{
    std::lock_guard Lock(GGameLock);
    GCredentials.reset();
}

std::shared_ptr<TGame> CurrentGame()
{
    std::lock_guard Lock(GGameLock);
    if (!GCurrentGame)
        GCurrentGame = std::make_shared<TGame>();
    return GCurrentGame;
}

void SetCurrentGame(std::shared_ptr<TGame> Game)
{
    if (!Game)
        Game = std::make_shared<TGame>();
    std::shared_ptr<TGame> Previous;
    {
        std::lock_guard Lock(GGameLock);
        Previous = std::exchange(GCurrentGame, std::move(Game));
    }
    // The previous game is freed here, outside the lock, unless a reader still holds it.
}

} // namespace Qorva
