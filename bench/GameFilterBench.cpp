// The refill of the filter table on 20,000 games (every criterion at its reset value, all rows
// pass) through the database's queue, against the plain DELETE and INSERT ... SELECT run raw
// through SQLite in one transaction on the same file. Each timed refill replaces a full table,
// as every refill but the first after a start does (opening the database empties it).
#include "MatchFixtures.h"
#include "Qorva/Utils/DatabaseManager.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>

namespace {

namespace fs = std::filesystem;

// Made once in the temporary folder and kept (delete "quillane-filter-bench-20000" to make it anew).
fs::path FilterDatabase()
{
    static const fs::path Dir = [] {
        const fs::path D = fs::temp_directory_path() / "quillane-filter-bench-20000";
        fs::create_directories(D);
        if (!fs::exists(D / "ready")) {
            fs::remove(D / Qorva::DatabaseFileName);
            auto Db = Qorva::OpenMatchDatabase(D.string());
            if (Db && MatchFixtures::GenerateMatchDatabase(*Db, 20000, 0) &&
                Db->ExecQueries(
                    {"UPDATE participant SET kills = kills % 25, deaths = deaths % 20, assists = assists "
                     "% 40, minionsKilled = minionsKilled % 300, neutralMinionsKilled = "
                     "neutralMinionsKilled % 100, goldEarned = goldEarned % 25000"},
                    true))
                std::ofstream(D / "ready").put('1');
        }
        return D;
    }();
    return Dir;
}

Qorva::TFilterCriteria Criteria(Qorva::TDatabase& Db)
{
    return Qorva::ResetCriteria(Qorva::ReadFilterLists(Db));
}

void BM_FilterRefill20000(benchmark::State& State)
{
    auto Db = Qorva::OpenMatchDatabase(FilterDatabase().string());
    const Qorva::TFilterCriteria C = Criteria(*Db);
    if (!Db->ExecQueries(Qorva::FilterRefillBatch(C), true, true, true))
        State.SkipWithError("first refill failed");
    for (auto _ : State)
        if (!Db->ExecQueries(Qorva::FilterRefillBatch(C), true, true, true))
            State.SkipWithError("refill failed");
    State.counters["rows"] =
        static_cast<double>(Db->OpenQuery("SELECT COUNT(*) AS cnt FROM filter")->AsInt64("cnt"));
}
BENCHMARK(BM_FilterRefill20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Batch raw in one transaction; false with the engine's message in Error when a statement failed.
bool RunRaw(sqlite3* Raw, const Qorva::TDbBatch& Batch, std::string& Error)
{
    sqlite3_exec(Raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    bool Done = true;
    for (const auto& S : Batch) {
        sqlite3_stmt* Statement = nullptr;
        sqlite3_prepare_v2(Raw, S.Sql.c_str(), -1, &Statement, nullptr);
        for (size_t I = 0; I < S.Values.size(); ++I) {
            const int Index = static_cast<int>(I) + 1;
            if (const auto* N = std::get_if<int64_t>(&S.Values[I]))
                sqlite3_bind_int64(Statement, Index, *N);
            else if (const auto* T = std::get_if<std::string>(&S.Values[I]))
                sqlite3_bind_text(Statement, Index, T->c_str(), -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(Statement) != SQLITE_DONE && Done) {
            Error = sqlite3_errmsg(Raw);
            Done = false;
        }
        sqlite3_finalize(Statement);
    }
    sqlite3_exec(Raw, "COMMIT", nullptr, nullptr, nullptr);
    return Done;
}

void BM_FilterRefillRawBaseline(benchmark::State& State)
{
    Qorva::TDbBatch Batch;
    {
        auto Db = Qorva::OpenMatchDatabase(FilterDatabase().string());
        // The plain statements, with the library's defaults: what the refill adds or saves
        // around them is what the two benchmarks compare.
        Qorva::TDbStatement Insert = Qorva::FilterStatement(Criteria(*Db));
        Insert.Sql = "INSERT INTO filter " + Insert.Sql;
        Batch = {"DELETE FROM filter", std::move(Insert)};
    }
    sqlite3* Raw = nullptr;
    sqlite3_open((FilterDatabase() / Qorva::DatabaseFileName).string().c_str(), &Raw);
    sqlite3_exec(Raw, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    std::string Error;
    if (!RunRaw(Raw, Batch, Error))
        State.SkipWithError(Error.c_str());
    for (auto _ : State)
        if (!RunRaw(Raw, Batch, Error))
            State.SkipWithError(Error.c_str());
    sqlite3_close(Raw);
}
BENCHMARK(BM_FilterRefillRawBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
