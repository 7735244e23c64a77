#pragma once
// The form in which one game enters the match database (TMatch and its parts), and the record
// by which a replay's match is looked up on the web (TMatchData). Plain value records: any
// thread may copy them.
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Utils/LoLTables.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

struct TParticipantFrame {
    int32_t FrameId = 0;
    int32_t Timestamp = 0;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t CurrentGold = 0;
    int32_t TotalGold = 0;
    int32_t Level = 0;
    int32_t XP = 0;
    int32_t MinionsKilled = 0;
    int32_t JungleMinionsKilled = 0;
};

struct TParticipant {
    int32_t ParticipantId = 0; // 1-based
    int32_t TeamId = 0;        // 100 or 200
    int32_t Spell1Id = 0;
    int32_t Spell2Id = 0;
    TChampion Champion;
    std::string Name;
    std::string Lane;
    std::string Role;
    Halix::TJson Stats = Halix::TJson::object();
    std::vector<TParticipantFrame> ParticipantFrames;
};

struct TEvent {
    int32_t FrameId = 0;
    int32_t EventId = 0;
    Halix::TJson Data = Halix::TJson::object();
};

struct TMatch {
    int64_t GameId = 0;
    TServer Server;
    int32_t Duration = 0; // seconds
    int32_t MapId = 0;
    int32_t UserIndex = 0;     // 1-based position of the user among the participants; 0 when absent
    int32_t WinningTeam = 0;   // 1 or 2
    Halix::TDateTime Creation; // UTC, whatever the source (web API, League client, replay, stub)
    TQueue Queue;
    std::string Season;
    std::string Version;
    std::string Title;
    std::string ReplayName;
    std::string Team1Bans;
    std::string Team2Bans;
    std::string Grade;
    bool Uploaded = false;
    std::vector<TParticipant> Participants;
    std::vector<TEvent> Events;

    // 1 the user's team won, 2 it lost, 3 unknown (the user did not play or is not listed).
    int32_t Outcome() const;
};

// What the web API facade needs to find a replay's match and the user in it.
struct TMatchData {
    int32_t ChampId = 0;
    int32_t TeamId = 0;
    int32_t UserId = 0;
    int32_t DamageDealt = 0;
    TAccount Account;
    Halix::TDateTime Date; // the game's creation, UTC
    std::string ReplayName;
    std::string Title;
    std::string Lane;
    std::string Role;
    bool Spectator = false;
    bool Uploaded = false;
    Halix::TJson GradeData = Halix::TJson::object();
};

} // namespace Qorva
