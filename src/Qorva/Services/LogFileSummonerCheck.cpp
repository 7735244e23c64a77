/*
 * Turns the spawn lines of a game's log into the game's Summoners. Each run reads the complete
 * lines after the offset FBytesRead, parses each with ParseSpawnLine and adds its player through
 * AddSummoner under the game's DataLock, then advances the offset by the bytes consumed. The
 * gameloop line stops the service before the offset moves. Start resets the offset and the team-1
 * count, so a restarted service reads the log again from its beginning.
 */
#include "Qorva/Services/LogFileSummonerCheck.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/CompleteLines.h"
#include "Qorva/Classes/Champion.h"

#include <charconv>
#include <stdexcept>

namespace Qorva {

namespace {

// The text between Open and the next Close after it; nothing when either is missing.
std::optional<std::string_view> Between(std::string_view Line, std::string_view Open, std::string_view Close)
{
    const size_t Start = Line.find(Open);
    if (Start == std::string_view::npos)
        return std::nullopt;
    const size_t From = Start + Open.size();
    // Close is searched only after Open's text, so in "champion (Annie) ... summonername (Alpha)"
    // the champion is "Annie", not the text up to a later parenthesis.
    const size_t End = Line.find(Close, From);
    if (End == std::string_view::npos)
        return std::nullopt;
    return Line.substr(From, End - From);
}

} // namespace

std::optional<TSpawnLine> ParseSpawnLine(std::string_view Line)
{
    if (Line.find("Spawning champion") == std::string_view::npos)
        return std::nullopt;
    TSpawnLine Spawn;
    const auto Champion = Between(Line, "champion (", ")");
    const auto Name = Between(Line, "summonername (", ")");
    const size_t Team = Line.find("on team ");
    // 8 is the length of "on team "; the check makes sure a character follows it before Line[Team
    // + 8] is read.
    if (!Champion || !Name || Team == std::string_view::npos || Team + 8 >= Line.size())
        throw std::invalid_argument("incomplete spawn line");
    Spawn.Champion = std::string(*Champion);
    Spawn.Name = std::string(*Name);
    // Only the first digit is read: "on team 100" gives 1 and "on team 200" gives 2.
    const char Digit = Line[Team + 8];
    if (Digit < '0' || Digit > '9')
        throw std::invalid_argument("team is not a number");
    Spawn.Team = Digit - '0';
    constexpr std::string_view ClientMark = " for clientID ";
    const size_t Client = Line.find(ClientMark);
    if (Client != std::string_view::npos) {
        const std::string_view Rest = Line.substr(Client + ClientMark.size());
        // The number runs to the next space or the line's end; from_chars takes a leading minus,
        // so "clientID -1" gives -1, while "-1x" or an empty number fails the full-length check
        // and leaves ClientId at 0.
        const std::string_view Number = Rest.substr(0, Rest.find(' '));
        int64_t Value = 0;
        const auto [End, Error] = std::from_chars(Number.data(), Number.data() + Number.size(), Value);
        if (Error == std::errc() && End == Number.data() + Number.size())
            Spawn.ClientId = Value;
    }
    return Spawn;
}

TLogFileSummonerCheckService::TLogFileSummonerCheckService(std::shared_ptr<TGame> Game, int32_t IntervalMs,
                                                           uint64_t MaxBytesPerRun)
    : FGame(std::move(Game)), FMaxBytesPerRun(MaxBytesPerRun)
{
    SetThreaded(true);
    SetInterval(IntervalMs);
    SetRequiredConditions(ConditionNever);
}

void TLogFileSummonerCheckService::Start()
{
    FBytesRead = 0;
    FTeam1Count = 0;
    TService::Start();
}

void TLogFileSummonerCheckService::PerformTask()
{
    std::string LogName;
    {
        std::lock_guard Lock(FGame->DataLock);
        LogName = FGame->LogName;
    }
    if (LogName.empty())
        return;
    const Halix::TCompleteLines Read = Halix::ReadCompleteLines(LogName, FBytesRead.load(), FMaxBytesPerRun);
    for (const std::string& Line : Read.Lines) {
        // The gameloop line ends the run at once: the lines after it are not parsed and the offset
        // is not advanced.
        if (!ProcessLine(Line)) {
            Stop();
            return;
        }
    }
    // When the service was stopped during the run, the consumed bytes are not counted.
    if (Started())
        FBytesRead += Read.Consumed;
}

bool TLogFileSummonerCheckService::ProcessLine(const std::string& Line)
{
    if (Line.find("GAMESTATE_GAMELOOP Begin") != std::string::npos)
        return false;
    try {
        const auto Spawn = ParseSpawnLine(Line);
        if (Spawn)
            AddSummoner(*Spawn);
    } catch (const std::exception&) {
        Halix::Log("Error parsing spawn line: " + Line);
    }
    return true;
}

void TLogFileSummonerCheckService::AddSummoner(const TSpawnLine& Spawn)
{
    std::lock_guard Lock(FGame->DataLock);
    const int32_t Count = static_cast<int32_t>(FGame->Summoners.size());
    const int32_t Team1 = FTeam1Count.load();
    // At most ten players are kept, and only teams 1 and 2. FTeam1Count counts team 1, so Count
    // minus it is team 2, and each team is capped at five.
    if (Count >= 10 || (Spawn.Team != 1 && Spawn.Team != 2))
        return;
    if ((Spawn.Team == 1 && Team1 > 4) || (Spawn.Team == 2 && Count - Team1 > 4))
        return;
    // The same name on the same team is added once, so a line read a second time after Start
    // resets the offset adds no second player.
    for (const auto& Known : FGame->Summoners)
        if (Known->TeamId == Spawn.Team && Known->Account.Name() == Spawn.Name)
            return;
    // Team 1 takes positions 1 to 5 in spawn order and team 2 positions 6 to 10. With three team-1
    // and two team-2 players known (Count 5, Team1 3), a team-2 spawn gets 5 - 3 + 6 = 8.
    const int32_t Position = Spawn.Team == 1 ? Team1 + 1 : Count - Team1 + 6;
    auto Summoner = std::make_shared<TSummoner>(TSummoner::Create(
        TAccount(Spawn.Name, FGame->Server, 0), ChampionByName(Spawn.Champion).Key, Position, Spawn.Team));
    Summoner->Bot = Spawn.ClientId < 0;
    FGame->Summoners.push_back(std::move(Summoner));
    // Counted under the same DataLock and after the push, so Count and FTeam1Count agree for the
    // next spawn.
    if (Spawn.Team == 1)
        ++FTeam1Count;
}

} // namespace Qorva
