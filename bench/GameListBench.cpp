// The game list on 20,000 generated games: the listing (DisplayValues' read) and a quick-filter
// keystroke's re-listing of the rows read.
#include "MatchFixtures.h"
#include "Qorva/Utils/GameList.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

Qorva::TDatabase& ListDatabase()
{
    static std::unique_ptr<Qorva::TDatabase> Db = [] {
        const fs::path Dir = fs::temp_directory_path() / "quillane-gamelist-bench";
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        auto D = Qorva::OpenMatchDatabase(Dir.string());
        MatchFixtures::GenerateMatchDatabase(*D, 20000, 0);
        D->ExecQueries({"INSERT INTO filter SELECT * FROM match AS m JOIN participant AS p ON (m.gameId = "
                        "p.gameId) AND (m.region = p.region)"},
                       true);
        return D;
    }();
    return *Db;
}

void BM_GameListDisplayValues(benchmark::State& State)
{
    Qorva::TGameList List(ListDatabase());
    for (auto _ : State)
        if (!List.Reload({}))
            State.SkipWithError("read failed");
    State.counters["rows"] = static_cast<double>(List.Count());
}
BENCHMARK(BM_GameListDisplayValues)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GameListQuickFilterKeystroke(benchmark::State& State)
{
    Qorva::TGameList List(ListDatabase());
    List.Reload({});
    bool Odd = false;
    for (auto _ : State) {
        List.SetQuickFilter(Odd ? "summoner1" : "summoner12");
        Odd = !Odd;
    }
    State.counters["rows"] = static_cast<double>(List.Count());
}
BENCHMARK(BM_GameListQuickFilterKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
