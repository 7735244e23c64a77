// LRFRecorder FILE PROGRESS: records into FILE the way the recorder does, one chunk (and every
// other one a key frame, every tenth a screenshot) after the other, forever, and appends "N" to
// the file PROGRESS once chunk N is saved. The kill test ends it at random moments.
#include "Halix/Utils/Files.h"
#include "Qorva/Replays/LRFReplay.h"

int main(int Argc, char** Argv)
{
    if (Argc != 3)
        return 2;
    Qorva::TLRFReplay R(Argv[1]);
    R.Load(Qorva::TReplayAccess::Write); // a file left by an earlier run is continued
    R.GameId = 77;
    R.Server = "euw";
    R.SpectatorKey = "key";
    if (!R.MetaData.contains("matchID"))
        R.InitializeMetaData("8.1.1.1", "");
    int32_t Id = R.EndGameChunkId + 1;
    for (;; ++Id) {
        R.AddChunk(Id, std::string(3000 + Id % 5000, static_cast<char>('a' + Id % 26)));
        if (Id % 2 == 0)
            R.AddKeyFrame(Id / 2, std::string(700, 'k'));
        if (Id % 10 == 0)
            R.AddScreenshot(std::string(5000, 's'));
        Halix::AppendToFile(Argv[2], std::to_string(Id) + "\n");
    }
}
