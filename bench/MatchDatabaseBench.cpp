// The match database: AddMatch of one full game (about 1,500-2,000 rows) against the same rows
// inserted by one prepared statement per table in one transaction straight through SQLite, and
// the start-up checks (template check, table check, schema check) on a database of 20,000 games
// made by the generator of tests/MatchFixtures.h.
#include "MatchFixtures.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Classes/DatabaseRows.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;

fs::path BenchFolder(const std::string& Name)
{
    const fs::path Dir = fs::temp_directory_path() / ("quillane-db-bench-" + Name);
    fs::create_directories(Dir);
    return Dir;
}

// A long game: about 2,000 rows.
Qorva::TMatch FullGame()
{
    std::mt19937 Rng(7);
    for (;;)
        if (auto M = MatchFixtures::GeneratedMatch(Rng, 5000000, 1516057200000, true); M.Duration >= 2400)
            return M;
}

size_t RowCount(const Qorva::TMatch& M)
{
    return Qorva::MatchRows(M, 1).size();
}

void BM_AddMatchFullGame(benchmark::State& State)
{
    const fs::path Dir = BenchFolder("add");
    fs::remove(Dir / Qorva::DatabaseFileName);
    auto Db = Qorva::OpenMatchDatabase(Dir.string());
    const Qorva::TMatch M = FullGame();
    for (auto _ : State) {
        State.PauseTiming();
        Db->ExecQueries({"DELETE FROM match", "DELETE FROM participant", "DELETE FROM participantFrame",
                         "DELETE FROM event"},
                        true);
        State.ResumeTiming();
        if (!Db->AddMatch(M))
            State.SkipWithError("AddMatch failed");
    }
    State.counters["rows"] = static_cast<double>(RowCount(M));
}
BENCHMARK(BM_AddMatchFullGame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the same rows, every column of each table bound (NULL where the game has no
// value), one prepared statement per table reused for all its rows, one transaction, on a
// connection of its own with the same journal and synchronous settings.
void BM_PreparedInsertBaseline(benchmark::State& State)
{
    const fs::path Dir = BenchFolder("prepared");
    fs::remove(Dir / Qorva::DatabaseFileName);
    Qorva::OpenMatchDatabase(Dir.string()).reset();
    const std::vector<Qorva::TRow> Rows = Qorva::MatchRows(FullGame(), 1);
    sqlite3* Db = nullptr;
    sqlite3_open((Dir / Qorva::DatabaseFileName).string().c_str(), &Db);
    sqlite3_exec(Db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    // Each table's columns in the order of its widest row.
    std::map<std::string, std::vector<std::string>> Columns;
    for (const auto& Row : Rows)
        for (const auto& [Column, Value] : Row.Fields) {
            auto& List = Columns[Row.Table];
            if (std::find(List.begin(), List.end(), Column) == List.end())
                List.push_back(Column);
        }
    for (auto _ : State) {
        State.PauseTiming();
        sqlite3_exec(
            Db, "DELETE FROM match; DELETE FROM participant; DELETE FROM participantFrame; DELETE FROM event",
            nullptr, nullptr, nullptr);
        State.ResumeTiming();
        sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
        std::map<std::string, sqlite3_stmt*> Statements;
        for (const auto& [Table, List] : Columns) {
            Qorva::TRow Shape{Table, {}};
            for (const auto& Column : List)
                Shape.Fields.emplace_back(Column, std::monostate());
            sqlite3_prepare_v2(Db, Qorva::InsertStatement(Shape).Sql.c_str(), -1, &Statements[Table],
                               nullptr);
        }
        for (const auto& Row : Rows) {
            sqlite3_stmt* S = Statements[Row.Table];
            sqlite3_clear_bindings(S);
            const auto& List = Columns[Row.Table];
            for (const auto& [Column, Value] : Row.Fields) {
                const int Index =
                    static_cast<int>(std::find(List.begin(), List.end(), Column) - List.begin()) + 1;
                if (const auto* I = std::get_if<int64_t>(&Value))
                    sqlite3_bind_int64(S, Index, *I);
                else if (const auto* D = std::get_if<double>(&Value))
                    sqlite3_bind_double(S, Index, *D);
                else if (const auto* T = std::get_if<std::string>(&Value))
                    sqlite3_bind_text(S, Index, T->data(), static_cast<int>(T->size()), SQLITE_TRANSIENT);
            }
            if (sqlite3_step(S) != SQLITE_DONE)
                State.SkipWithError(sqlite3_errmsg(Db));
            sqlite3_reset(S);
        }
        for (auto& [Table, S] : Statements)
            sqlite3_finalize(S);
        sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(Db);
    State.counters["rows"] = static_cast<double>(Rows.size());
}
BENCHMARK(BM_PreparedInsertBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20,000 games, 5 % of them with frames and events; made once and kept in the temporary folder
// (delete "quillane-db-bench-20000" there to make it anew).
fs::path Database20000()
{
    static const fs::path Dir = [] {
        const fs::path D = BenchFolder("20000");
        if (!fs::exists(D / "complete")) {
            fs::remove(D / Qorva::DatabaseFileName);
            auto Db = Qorva::OpenMatchDatabase(D.string());
            if (MatchFixtures::GenerateMatchDatabase(*Db, 20000, 5))
                std::ofstream(D / "complete").put('1');
        }
        return D;
    }();
    return Dir;
}

void BM_StartupChecks20000Games(benchmark::State& State)
{
    const fs::path Dir = Database20000();
    for (auto _ : State) {
        Qorva::TDatabaseOpenReport Report;
        auto Db = Qorva::OpenMatchDatabase(Dir.string(), &Report);
        if (!Db || !Report.SchemaOk)
            State.SkipWithError("the start-up checks failed");
        Db.reset(); // closing is part of every start's cost
    }
    State.counters["MB"] = static_cast<double>(fs::file_size(Dir / Qorva::DatabaseFileName)) / 1e6;
}
BENCHMARK(BM_StartupChecks20000Games)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first read of the game list's kind on the same file: every game with its user's row.
void BM_ReadAllGames20000(benchmark::State& State)
{
    const fs::path Dir = Database20000();
    auto Db = Qorva::OpenMatchDatabase(Dir.string());
    for (auto _ : State) {
        int64_t N = 0;
        for (auto Q =
                 Db->OpenQuery("SELECT m.gameId, m.title, p.championId FROM match AS m LEFT JOIN participant "
                               "AS p ON (p.gameId = m.gameId) AND (p.region = m.region) AND "
                               "(p.participantId = m.userIndex)");
             !Q->Eof(); Q->Next())
            ++N;
        benchmark::DoNotOptimize(N);
    }
}
BENCHMARK(BM_ReadAllGames20000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
