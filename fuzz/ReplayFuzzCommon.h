#pragma once
// The shared body of the replay fuzz targets: the input becomes a file, which is loaded at
// levels 1, 2 and 3 (3 only for writable formats) and whose every blob is read.
#include "Qorva/Classes/Database.h"
#include "Qorva/Replays/Replay.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

template <typename TFormat> int FuzzReplayFile(const uint8_t* Data, size_t Size, const char* Extension)
{
    static const std::string File =
        (std::filesystem::temp_directory_path() / ("replay-fuzz-" + std::to_string(::getpid()) + Extension))
            .string();
    {
        std::ofstream Out(File, std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    }
    for (auto Access :
         {Qorva::TReplayAccess::MetaData, Qorva::TReplayAccess::Read, Qorva::TReplayAccess::Write}) {
        TFormat R(File);
        R.Load(Access);
        try {
            for (int32_t Id : R.ChunkIds())
                R.GetChunk(Id);
            for (int32_t Id : R.KeyFrameIds())
                R.GetKeyFrame(Id);
            for (int32_t Id = 0; Id < R.ScreenshotCount() && Id < 64; ++Id)
                R.GetScreenshot(Id);
        } catch (const Qorva::EReplayException&) {
        }
        Qorva::GetMatch(R);
        R.GetGameInfo();
    }
    return 0;
}
