// Path reads are on hot paths (every replay metadata and web API answer): measure one against
// the same lookup written out by hand.
#include "Halix/Utils/Json.h"

#include <benchmark/benchmark.h>

namespace {
Halix::TJson Sample()
{
    Halix::TJson Doc;
    for (int I = 0; I < 10; ++I)
        Doc["participants"].push_back({{"summonerName", "Player" + std::to_string(I)}, {"teamId", 100}});
    Doc["gameData"]["queue"]["id"] = 420;
    return Doc;
}

void BM_JsonPathRead(benchmark::State& State)
{
    const auto Doc = Sample();
    for (auto _ : State)
        benchmark::DoNotOptimize(Halix::JsonStr(Doc, "participants[7].summonerName"));
}
BENCHMARK(BM_JsonPathRead);

void BM_JsonHandWalk(benchmark::State& State)
{
    const auto Doc = Sample();
    for (auto _ : State)
        benchmark::DoNotOptimize(Doc["participants"][7]["summonerName"].get<std::string>());
}
BENCHMARK(BM_JsonHandWalk);
} // namespace
