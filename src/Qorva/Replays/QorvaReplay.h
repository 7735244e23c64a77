#pragma once
// The replay files of the program's predecessor (".replay"), read-only: the whole file is one
// zlib or gzip stream, read from memory once inflated. Fields in order: u32 (unused), game id,
// region, game-data JSON, spectator key, 1 byte (unused), observer version, spectator metadata
// JSON (the texts each a u32 N and N / 2 bytes), u32 end-of-startup, start-of-game and
// end-of-game chunk ids, int32 H and H + 1 chunk records (u32 id, u32 unused, u32 N, N / 2
// bytes), int32 H and H + 1 key-frame records (u32 id, u32 N, N / 2 bytes). Lengths are stored
// doubled throughout.
#include "Qorva/Replays/Replay.h"

namespace Qorva {

class TQorvaReplay : public TReplay {
  public:
    using TReplay::TReplay;

    // The largest inflated content accepted; a file that inflates further is refused.
    static constexpr size_t MaxContent = size_t(512) << 20;

  protected:
    void LoadContent() override;

  private:
    // The object in Text; an empty object when there is none (damage when Text is not empty).
    Halix::TJson ReadJsonField(const std::string& Text, const char* What);
};

} // namespace Qorva
