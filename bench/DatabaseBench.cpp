// The user interface queues its writes and does not wait: how fast does the worker drain 10,000
// queued one-statement batches (one transaction and commit each)? Against the same rows as one
// batch (one commit), which shows what a commit per batch costs.
#include "Qorva/Classes/BaseDatabase.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr int64_t Batches = 10000;

// A fresh database file with the table the batches write to, in a folder of its own.
struct TBenchFile {
    fs::path Dir = fs::temp_directory_path() / ("quillane-dbbench-" + std::to_string(::getpid()));
    std::string File = (Dir / "bench.db").string();
    TBenchFile()
    {
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    ~TBenchFile() { fs::remove_all(Dir); }
};

Qorva::TDbStatement Insert(int64_t I)
{
    return {"INSERT INTO game (id, title, created) VALUES (?, ?, ?)",
            {I, "Game number " + std::to_string(I), 1700000000000 + I}};
}

void Create(Qorva::TBaseDatabase& Db)
{
    Db.ExecQueries({"CREATE TABLE game (id INTEGER PRIMARY KEY, title TEXT, created INTEGER)"}, true);
}

void BM_QueuedBatchesDrained(benchmark::State& State)
{
    for (auto _ : State) {
        State.PauseTiming();
        TBenchFile Bench;
        Qorva::TBaseDatabase Db(Bench.File);
        Create(Db);
        State.ResumeTiming();
        for (int64_t I = 0; I < Batches; ++I)
            Db.ExecQueries({Insert(I)});         // fire and forget; waits only while 10 are queued
        if (!Db.ExecQueries({"SELECT 1"}, true)) // queued last, so every batch before it ran
            State.SkipWithError("drain failed");
    }
    State.counters["batches/s"] =
        benchmark::Counter(static_cast<double>(Batches) * State.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueuedBatchesDrained)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SameRowsInOneBatch(benchmark::State& State)
{
    for (auto _ : State) {
        State.PauseTiming();
        TBenchFile Bench;
        Qorva::TBaseDatabase Db(Bench.File);
        Create(Db);
        Qorva::TDbBatch Batch;
        for (int64_t I = 0; I < Batches; ++I)
            Batch.push_back(Insert(I));
        State.ResumeTiming();
        if (!Db.ExecQueries(std::move(Batch), true))
            State.SkipWithError("batch failed");
    }
}
BENCHMARK(BM_SameRowsInOneBatch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
