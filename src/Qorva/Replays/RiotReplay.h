#pragma once
// The publisher's own replay files (".rofl"), read-only. Layout (little-endian):
//   0 "RIOT" ... 272 u32 metadata length ML, 276 u32 payload header position PH, 288 metadata JSON;
//   PH: int64 game id, u32 game length, u32 key-frame count KC, u32 chunk count CC, u32 end of
//   startup chunk, u32 start of game chunk, u32 key-frame interval, u16 key length EL, key;
//   then KC + CC entries of 17 bytes (u32 id, type 1 chunk / 2 key frame, u32 length, u32 next
//   chunk, u32 offset from the payload start), then the payload.
#include "Qorva/Replays/Replay.h"

namespace Qorva {

class TRiotReplay : public TReplay {
  public:
    using TReplay::TReplay;

  protected:
    void LoadContent() override;
};

// The metadata "players" of one publisher statistics array ("statsJson") and the winning team.
Halix::TJson RiotStatsToPlayers(const Halix::TJson& Stats);
int32_t WinningTeamOfPlayers(const Halix::TJson& Players);

} // namespace Qorva
