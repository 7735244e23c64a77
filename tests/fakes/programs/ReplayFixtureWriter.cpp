// ReplayFixtureWriter DIR: writes small, well-formed replays of the three formats into DIR
// ("sample.lrf" with a screenshot, "sample.rofl", "sample.replay") — the seeds of the fuzz
// targets and the input of the command-line tests.
#include "Qorva/Replays/LRFReplay.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"

#include <filesystem>
#include <iostream>

using namespace ReplayFixtures;
using Halix::TJson;

int main(int Argc, char** Argv)
{
    if (Argc != 2) {
        std::cerr << "usage: ReplayFixtureWriter DIR\n";
        return 2;
    }
    const std::filesystem::path Dir = Argv[1];
    std::filesystem::create_directories(Dir);
    const TJson Stats =
        TJson::array({{{"NAME", "Blue Player"},
                       {"SKIN", "Annie"},
                       {"TEAM", "100"},
                       {"WIN", "Win"},
                       {"CHAMPIONS_KILLED", "5"},
                       {"ITEM0", "1001"}},
                      {{"NAME", "Red Player"}, {"SKIN", "MonkeyKing"}, {"TEAM", "200"}, {"WIN", "Fail"}}});
    const TJson RoflMeta = {
        {"gameLength", 1234000}, {"gameVersion", "8.3.215.1234"}, {"statsJson", Stats.dump()}};
    std::vector<TRoflEntry> Entries = {{1, 2, "keyframe-1"}, {2, 2, "keyframe-2"}};
    for (uint32_t Id = 1; Id <= 7; ++Id)
        Entries.push_back({Id, 1, "chunk-" + std::to_string(Id)});
    TestSupport::WriteAll(Dir / "sample.rofl",
                          BuildRofl(RoflMeta.dump(), 3500000001LL, "roflkey==", Entries));

    const TJson GameData = {
        {"gameLength", 10},
        {"matchVersion", "4.20.0.315"},
        {"participants", {{{"summonerName", "Old One"}, {"championId", 1}, {"teamId", 100}}}}};
    const TJson Spectator = {{"gameKey", {{"gameId", 1800000002}, {"platformId", "NA1"}}},
                             {"chunkTimeInterval", 30000},
                             {"keyFrameTimeInterval", 60000}};
    TestSupport::WriteAll(
        Dir / "sample.replay",
        Compress(BuildQorvaContent(1800000002, "NA1", GameData.dump(), "oldkey", Spectator.dump(),
                                   {{4, "c4"}, {5, "c5"}, {6, "c6"}, {7, "c7"}}, {{1, "k1"}, {2, "k2"}}),
                 true));

    const auto Lrf = (Dir / "sample.lrf").string();
    std::filesystem::remove(Lrf);
    Qorva::TLRFReplay R(Lrf);
    R.Load(Qorva::TReplayAccess::Write);
    R.GameId = 4000000003LL;
    R.Server = "euw";
    R.SpectatorKey = "lrfkey==";
    R.EndStartupChunkId = 3;
    R.StartGameChunkId = 5;
    R.Account = Qorva::TAccount("Recorder", "euw", 0);
    R.InitializeMetaData("8.3.215.1234", "");
    R.MetaData["matchLength"] = 600;
    R.MetaData["players"] = {{{"summoner", "Recorder"}, {"championId", 1}, {"team", 1}, {"won", true}}};
    R.MetaData["winningTeam"] = 1;
    R.AddObserverVersion("2.0.0");
    R.AddSpectatorMetaData({{"gameKey", {{"gameId", 4000000003LL}, {"platformId", "EUW1"}}},
                            {"chunkTimeInterval", 30000},
                            {"keyFrameTimeInterval", 60000}});
    R.AddKeyFrame(1, "keyframe-1");
    for (int32_t Id = 1; Id <= 5; ++Id)
        R.AddChunk(Id, "chunk-" + std::to_string(Id));
    R.AddScreenshot(std::string("\xFF\xD8\xFF\xE0 tiny jpeg \xFF\xD9", 16));
    R.AddKeyFrame(2, "keyframe-2");
    R.AddChunk(6, "chunk-6");
    R.AddChunk(7, "chunk-7");
    if (!R.Compact()) {
        std::cerr << "could not write " << Lrf << "\n";
        return 1;
    }
    return 0;
}
