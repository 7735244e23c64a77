/*
 * Exercises the database base class on real database files in a temporary folder: binding and
 * reading values by column name, what failing statements and batches leave behind, ordered
 * processing of queued batches, table lookup on a file that is not a database, generated ALTER
 * statements and the input they refuse, moving the file within, across and onto itself, vacuuming
 * and the connection report. Checks that read data after a write pass true as the waiting flag of
 * ExecQueries, so the worker has run every batch queued before them by the time they read.
 */
#include "BaseDatabaseCases.h"
#include "Qorva/Classes/BaseDatabase.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qorva;
using BaseDatabaseCases::Column;
using BaseDatabaseCases::TCapturedLog;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder, removed with the fixture, so files of one test never
// meet another.
struct BaseDatabaseTest : ::testing::Test {
    TestSupport::TTempDir Dir;
    std::string File = (Dir / "test.db").string();
};

} // namespace

TEST_F(BaseDatabaseTest, BoundValuesRoundTripAndColumnsAreReadByName)
{
    TBaseDatabase Db(File);
    // The text holds quotes, a statement separator and a comment start, and Bytes an embedded zero
    // and a high byte, so the round trip shows bound values arrive unchanged and blobs keep their
    // length of 3.
    const std::string Hostile = "O'Brien\"; DROP TABLE t; --";
    const std::string Bytes("\0\x01\xff", 3);
    // The second insert binds std::monostate, stored as NULL; that row's Score is NULL, so the
    // Score > 1.0 filter below returns only the first row.
    ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (Id INTEGER PRIMARY KEY, Name TEXT, Score REAL, Data BLOB, "
                                "Big INTEGER)",
                                {"INSERT INTO t (Name, Score, Data, Big) VALUES (?, ?, ?, ?)",
                                 {Hostile, 2.5, TDbBlob{Bytes}, int64_t{1} << 40}},
                                {"INSERT INTO t (Name) VALUES (?)", {std::monostate{}}}},
                               true));
    auto Query = Db.OpenQuery({"SELECT * FROM t WHERE Score > ? ORDER BY Id", {1.0}});
    ASSERT_FALSE(Query->Eof());
    EXPECT_EQ(Query->AsString("name"), Hostile); // names without regard to case
    EXPECT_EQ(Query->AsDouble("SCORE"), 2.5);
    EXPECT_EQ(Query->AsBlob("Data"), Bytes);
    EXPECT_EQ(Query->AsInt64("Big"), int64_t{1} << 40);
    EXPECT_FALSE(Query->IsNull("Name"));
    // An unknown column and a read past the last row both throw EDatabaseError rather than give a
    // default.
    EXPECT_THROW(Query->AsString("Missing"), EDatabaseError);
    Query->Next();
    EXPECT_TRUE(Query->Eof());
    EXPECT_THROW(Query->AsString("Name"), EDatabaseError);
    Query.reset();

    // A NULL reads as empty text and as zero for a number, while IsNull still reports it.
    auto Nulls = Db.OpenQuery("SELECT Name, Score FROM t WHERE Id = 2");
    EXPECT_TRUE(Nulls->IsNull("Name"));
    EXPECT_EQ(Nulls->AsString("Name"), "");
    EXPECT_EQ(Nulls->AsInt64("Score"), 0);
}

// The worker cannot take the lock while this thread holds it, so a waited batch that returns
// true proves the lock is free.
TEST_F(BaseDatabaseTest, FailingOpenRaisesAndLeavesTheLockFree)
{
    TDbOptions Short;
    Short.WaitSliceMs = 200;
    Short.WaitSlices = 5;
    TBaseDatabase Db(File, Short);
    EXPECT_THROW(Db.OpenQuery("SELECT * FROM nothing_here"), EDatabaseError);
    // The same failures on a connection taken from the database: in the statement list, table a is
    // made and stays, then "bogus" throws.
    auto Connection = Db.GetConnection();
    EXPECT_THROW(Db.OpenQuery("SELEC 1", Connection.get()), EDatabaseError);
    EXPECT_THROW(
        Db.ExecQueriesOnConnection({"CREATE TABLE a (x)", "bogus", "CREATE TABLE b (x)"}, *Connection),
        EDatabaseError);
    // With 5 slices of 200 ms this waited batch would give up after about a second if a failed
    // open had kept the lock.
    EXPECT_TRUE(Db.ExecQueries({"CREATE TABLE c (x)"}, true));
    EXPECT_TRUE(Db.TableExists("a"));
    EXPECT_FALSE(Db.TableExists("b")); // the rest of the list did not run
}

TEST_F(BaseDatabaseTest, FailingMiddleStatementKeepsWhatRan)
{
    // Each case gives the stop and log flags, the rows left in t and the count of "Failed db" log
    // lines; the NULL insert breaks the NOT NULL rule, so stopping keeps row 1 only, carrying on
    // also keeps row 3, and every case returns false.
    const struct {
        bool StopOnFail;
        bool LogErrors;
        std::vector<int64_t> Rows;
        size_t LogLines;
    } Cases[] = {{true, true, {1}, 1}, {false, true, {1, 3}, 1}, {false, false, {1, 3}, 0}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message()
                     << "StopOnFail " << Case.StopOnFail << " LogErrors " << Case.LogErrors);
        TCapturedLog Log;
        // A fresh file for each case, so rows of the previous case are not counted.
        fs::remove(File);
        TBaseDatabase Db(File);
        ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (n INTEGER NOT NULL)"}, true));
        EXPECT_FALSE(Db.ExecQueries({{"INSERT INTO t VALUES (?)", {int64_t{1}}},
                                     "INSERT INTO t VALUES (NULL)",
                                     "INSERT INTO t VALUES (3)"},
                                    true, Case.LogErrors, Case.StopOnFail));
        EXPECT_EQ(Column(Db, "SELECT n FROM t ORDER BY n"), Case.Rows);
        auto Lines = Log.Matching("Failed db");
        ASSERT_EQ(Lines.size(), Case.LogLines);
        if (!Lines.empty()) {
            // The logged line is the message with the engine's error, three spaces, then the
            // failing statement in parentheses.
            EXPECT_EQ(Lines[0],
                      "Failed db query: NOT NULL constraint failed: t.n   (INSERT INTO t VALUES (NULL))");
        }
    }
}

TEST_F(BaseDatabaseTest, BatchesRunInOrderAndUnwaitedOnesAreDone)
{
    TBaseDatabase Db(File);
    ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (n INTEGER)"}, true));
    for (int64_t I = 0; I < 50; ++I) // more than the queue holds: pushes wait for room
        Db.ExecQueries({{"INSERT INTO t VALUES (?)", {I}}, {"UPDATE t SET n = n + 0 WHERE n = ?", {I}}});
    ASSERT_TRUE(Db.ExecQueries({"INSERT INTO t VALUES (1000)"}, true));
    auto Rows = Column(Db, "SELECT n FROM t ORDER BY rowid");
    ASSERT_EQ(Rows.size(), 51u);
    for (int64_t I = 0; I < 50; ++I)
        EXPECT_EQ(Rows[static_cast<size_t>(I)], I);
}

TEST_F(BaseDatabaseTest, TableExistsIsTrueWhenTheLookupFails)
{
    {
        TBaseDatabase Db(File);
        ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE Games (x)"}, true));
        EXPECT_TRUE(Db.TableExists("Games"));
        EXPECT_FALSE(Db.TableExists("Other"));
        // A name carrying quotes and an OR clause finds no table, so it is matched as a plain
        // name.
        EXPECT_FALSE(Db.TableExists("Games' OR '1'='1"));
    }
    const std::string NotADb = (Dir / "notes.db").string();
    // A file of 4096 'x' bytes is no database: the lookup fails, is logged once and answers true;
    // Vacuum on it logs the engine's error instead of throwing.
    TestSupport::WriteAll(NotADb, std::string(4096, 'x'));
    TCapturedLog Log;
    TBaseDatabase Db(NotADb);
    EXPECT_TRUE(Db.TableExists("Games"));
    EXPECT_EQ(Log.Matching("Cannot look up table Games").size(), 1u);
    Db.Vacuum();
    EXPECT_EQ(Log.Matching("Vacuum error: file is not a database").size(), 1u);
}

TEST_F(BaseDatabaseTest, MissingColumnsBecomeAlterStatements)
{
    TBaseDatabase Db(File);
    ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (Id INTEGER, GameName TEXT)"}, true));
    auto Connection = Db.GetConnection();
    // The batch already holds a statement, showing that the ALTERs are appended after it;
    // "gamename" matches the existing GameName without regard to case, so only Season and Title
    // get statements.
    TDbBatch Queries{"SELECT 1"};
    Db.AddQueriesForMissingColumns(
        Queries, *Connection,
        {{"t", "gamename", "TEXT"}, {"t", "Season", "INTEGER DEFAULT 0"}, {"t", "Title", "TEXT DEFAULT ''"}});
    ASSERT_EQ(Queries.size(), 3u);
    EXPECT_EQ(Queries[1].Sql, "ALTER TABLE t ADD COLUMN Season INTEGER DEFAULT 0");
    EXPECT_EQ(Queries[2].Sql, "ALTER TABLE t ADD COLUMN Title TEXT DEFAULT ''");
    Connection->Close();
    ASSERT_TRUE(Db.ExecQueries(Queries, true));
    // The two original columns plus the two added ones give 4.
    EXPECT_EQ(Column(Db, "SELECT count(*) FROM pragma_table_info('t')"), std::vector<int64_t>{4});

    // Each set has a table or column that is no plain identifier, or a type with a separator, an
    // unclosed quote, a comment or no text; each call must throw invalid_argument and add nothing
    // to its batch.
    const std::vector<TDbColumn> Refused[] = {{{"t; DROP TABLE t", "x", "TEXT"}},
                                              {{"t", "1x", "TEXT"}},
                                              {{"t", "", "TEXT"}},
                                              {{"t", "x", "TEXT; DROP TABLE t"}},
                                              {{"t", "x", "TEXT DEFAULT 'a"}},
                                              {{"t", "x", "INT -- c"}},
                                              {{"t", "x", ""}},
                                              {{"t", "x\"", "TEXT"}}};
    for (const auto& Columns : Refused) {
        TDbBatch Untouched;
        EXPECT_THROW(Db.AddQueriesForMissingColumns(Untouched, *Connection, Columns), std::invalid_argument)
            << Columns[0].Table << "." << Columns[0].Column << " " << Columns[0].Type;
        EXPECT_TRUE(Untouched.empty());
    }
}

TEST_F(BaseDatabaseTest, MoveRenamesAndKeepsWorking)
{
    TestSupport::TTempDir Other;
    const struct {
        const char* Name;
        fs::path Target; // a stale file lies there
    } Cases[] = {{"same folder", Dir / "moved.db"}, {"other folder", Other / "moved.db"}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        fs::remove(File);
        TBaseDatabase Db(File);
        ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (n)", "INSERT INTO t VALUES (1)"}, true));
        TestSupport::WriteAll(Case.Target, "stale");
        Db.Move(Case.Target.string());
        EXPECT_FALSE(fs::exists(File));
        EXPECT_EQ(Db.FileName(), Case.Target.string());
        ASSERT_TRUE(Db.ExecQueries({"INSERT INTO t VALUES (2)"}, true));
        EXPECT_EQ(Column(Db, "SELECT n FROM t ORDER BY n"), (std::vector<int64_t>{1, 2}));
    }
}

TEST_F(BaseDatabaseTest, MoveAcrossFileSystemsCopiesAndDeletes)
{
    struct stat Tmp {};
    struct stat Shm {};
    // The device numbers of the temporary folder and /dev/shm are compared; on one device the move
    // would not cross file systems, so the test is skipped.
    if (stat(Dir.Path().c_str(), &Tmp) != 0 || stat("/dev/shm", &Shm) != 0 || Tmp.st_dev == Shm.st_dev)
        GTEST_SKIP() << "/dev/shm is not a separate file system from " << Dir.Path() << " here";
    const fs::path Target = fs::path("/dev/shm") / ("basedb-" + std::to_string(getpid()) + ".db");
    TBaseDatabase Db(File);
    ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (n)", "INSERT INTO t VALUES (7)"}, true));
    Db.Move(Target.string());
    EXPECT_FALSE(fs::exists(File));
    EXPECT_EQ(Column(Db, "SELECT n FROM t"), std::vector<int64_t>{7});
    Db.Move(File); // and back, so the folder's cleanup removes it
    EXPECT_FALSE(fs::exists(Target));
    EXPECT_EQ(Column(Db, "SELECT n FROM t"), std::vector<int64_t>{7});
}

TEST_F(BaseDatabaseTest, MoveOntoTheSameFileKeepsIt)
{
    TBaseDatabase Db(File);
    ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (n)", "INSERT INTO t VALUES (5)"}, true));
    fs::create_symlink(File, Dir / "link.db");
    // Three spellings of one file: the path itself, a path through ".", and a symbolic link to it;
    // moving onto any must keep the file in place and readable.
    for (const fs::path& Same : {fs::path(File), Dir.Path() / "." / "test.db", Dir / "link.db"}) {
        SCOPED_TRACE(Same.string());
        Db.Move(Same.string());
        ASSERT_TRUE(fs::exists(File));
        EXPECT_EQ(Column(Db, "SELECT n FROM t"), std::vector<int64_t>{5});
    }
}

TEST_F(BaseDatabaseTest, FailedMoveRaisesAndKeepsTheOldName)
{
    TBaseDatabase Db(File);
    ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (n)", "INSERT INTO t VALUES (9)"}, true));
    // The target's folder does not exist: Move throws EDatabaseIOError with the system's error
    // text, keeps the old name and leaves the database writable.
    const std::string Target = (Dir / "no such folder" / "x.db").string();
    try {
        Db.Move(Target);
        FAIL() << "no error";
    } catch (const EDatabaseIOError& E) {
        EXPECT_NE(std::string(E.what()).find("No such file or directory"), std::string::npos) << E.what();
    }
    EXPECT_EQ(Db.FileName(), File);
    ASSERT_TRUE(Db.ExecQueries({"INSERT INTO t VALUES (10)"}, true));
    EXPECT_EQ(Column(Db, "SELECT n FROM t ORDER BY n"), (std::vector<int64_t>{9, 10}));
}

TEST_F(BaseDatabaseTest, VacuumCompactsTheFile)
{
    TBaseDatabase Db(File);
    // About 2 MB of 1000-byte zero blobs are written and deleted, leaving free pages, so Vacuum
    // must shrink the file below a tenth of its size and log nothing with "Vacuum".
    ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (s)",
                                "INSERT INTO t SELECT zeroblob(1000) FROM "
                                "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2000) "
                                "SELECT x FROM c)",
                                "DELETE FROM t"},
                               true));
    const auto Before = fs::file_size(File);
    TCapturedLog Log;
    Db.Vacuum();
    EXPECT_LT(fs::file_size(File) * 10, Before);
    EXPECT_TRUE(Log.Matching("Vacuum").empty());
}

TEST_F(BaseDatabaseTest, ConnectionReportShowsTheParameters)
{
    TBaseDatabase Db(File);
    const std::string Report = Db.ConnectionReport();
    // The report must name the engine and show normal locking, synchronous 1, a 5000 ms busy
    // timeout and shared cache off.
    for (const char* Part : {"Engine: SQLite 3.", "locking_mode: normal", "synchronous: 1 (normal)",
                             "busy_timeout: 5000", "Shared cache: off"})
        EXPECT_NE(Report.find(Part), std::string::npos) << Part << " in\n" << Report;
}

TEST(BaseDatabaseLowerCaseTest, OnlyAsciiLetters)
{
    // Only A to Z are lowered: the UTF-8 bytes of Ä and ß pass unchanged, and an embedded zero
    // byte does not end the string.
    EXPECT_EQ(TBaseDatabase::LowerCaseAscii("AbC-Z09 \xC3\x84rger\xC3\x9F"), "abc-z09 \xC3\x84rger\xC3\x9F");
    EXPECT_EQ(TBaseDatabase::LowerCaseAscii(std::string("A\0B", 3)), std::string("a\0b", 3));
}
