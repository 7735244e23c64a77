#pragma once
// One SQLite database file with two ways in:
// - reads run on the caller's thread through a query (a forward cursor) opened by OpenQuery;
// - writes are queued as batches and run one after the other by the database's own worker,
//   each batch in one transaction that is committed even when some statements failed.
// One re-entrant lock per database serialises the two: the worker holds it for a whole drain of
// its queue and every open query holds it for its lifetime. So a thread that holds an open query
// must not wait for a batch of the same database (the wait gives up after the wait limit).
// SQLite stays inside BaseDatabase.cpp; no SQLite type appears here.
//
// Every value that comes from data is bound to a parameter of its statement ("?" or "?N");
// identifiers in statement text come only from fixed lists of the program.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Qorva {

// Raised by the engine (open, prepare, step, bind) through OpenQuery, ExecQueriesOnConnection
// and the query's readers.
class EDatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised by TBaseDatabase::Move with the system's message.
class EDatabaseIOError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Bytes bound as a BLOB (a plain std::string binds as TEXT).
struct TDbBlob {
    std::string Bytes;
    bool operator==(const TDbBlob&) const = default;
};

// A bound value: NULL, 64-bit integer, double, text or blob.
using TDbValue = std::variant<std::monostate, int64_t, double, std::string, TDbBlob>;

// One SQL statement with the values bound to its parameters, in parameter order.
struct TDbStatement {
    std::string Sql;
    std::vector<TDbValue> Values;

    TDbStatement() = default;
    TDbStatement(std::string ASql, std::vector<TDbValue> AValues = {}) // NOLINT: implicit on purpose
        : Sql(std::move(ASql)), Values(std::move(AValues))
    {
    }
    TDbStatement(const char* ASql) : Sql(ASql) {} // NOLINT: implicit on purpose
    // The text for log lines: the SQL, then the bound values in brackets when there are any.
    std::string Describe() const;
};

// A batch: statements run in order in one transaction.
using TDbBatch = std::vector<TDbStatement>;

// A statement of a batch that commits what ran before it and begins the next immediate
// transaction, in which the rest of the batch runs. Between the two the worker keeps the database
// lock, so no reader of this process sees the state in between. For derived data only: a failure
// after it cannot take back what was committed before it.
inline constexpr std::string_view DbCommitPoint = "COMMIT; BEGIN IMMEDIATE";

// A column the table should have: ALTER TABLE Table ADD COLUMN Column Type.
struct TDbColumn {
    std::string Table;
    std::string Column;
    std::string Type; // e.g. "INTEGER", "TEXT DEFAULT ''"
};

// The completion signal of a waited-for batch, shared by caller and worker: an unsignalled
// manual-reset event with an error flag. Any thread.
class TErrorEvent {
  public:
    enum class TWaitResult { Signaled, Timeout, Error };

    void SetEvent();
    void SetError();
    bool Error() const;
    // Error when the error flag is set as the wait returns, whatever the wait gave.
    TWaitResult WaitFor(int32_t TimeoutMs) const;

  private:
    mutable std::mutex FLock;
    mutable std::condition_variable FWake;
    bool FSignalled = false;
    bool FError = false;
};

// A connection with the program's parameters (normal locking mode, synchronous normal, secure
// delete on, busy time-out 5000 ms, private cache). Made by TBaseDatabase::GetConnection, not yet
// opened; a missing file is created empty when it is opened. Used by one thread at a time.
class TDbConnection {
  public:
    explicit TDbConnection(std::string FileName);
    ~TDbConnection();
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    // Raises EDatabaseError when the file cannot be opened.
    void Open();
    void Close();
    bool Connected() const;
    const std::string& FileName() const { return FFileName; }
    // Runs one statement that returns no rows; raises EDatabaseError.
    void Execute(const TDbStatement& Statement);
    // Rows changed by the last statement run on this connection.
    int64_t ChangedRows() const;
    // The row id of the last insert on this connection.
    int64_t LastInsertRowId() const;

  private:
    friend class TDbQuery;
    friend class TQueryProcessor;
    friend class TBaseDatabase;
    struct TImpl;
    std::string FFileName;
    std::unique_ptr<TImpl> FImpl;
};

// A forward cursor over the rows of one statement, positioned on the first row when opened.
// Holds the database lock for its whole lifetime: free it on the thread that opened it, and
// before waiting for a batch of the same database. Columns are read by name (case-insensitive);
// an unknown name raises EDatabaseError. Readers on Eof raise EDatabaseError too.
class TDbQuery {
  public:
    ~TDbQuery();
    TDbQuery(const TDbQuery&) = delete;
    TDbQuery& operator=(const TDbQuery&) = delete;

    bool Eof() const;
    void Next();

    std::string AsString(std::string_view Column) const; // NULL: empty
    int64_t AsInt64(std::string_view Column) const;      // NULL: 0
    double AsDouble(std::string_view Column) const;      // NULL: 0
    std::string AsBlob(std::string_view Column) const;   // the bytes; NULL: empty
    bool IsNull(std::string_view Column) const;
    bool HasColumn(std::string_view Column) const;
    int32_t ColumnCount() const;
    std::string ColumnName(int32_t Index) const;

  private:
    friend class TBaseDatabase;
    struct TImpl;
    explicit TDbQuery(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> FImpl;
};

class TQueryProcessor;

// Limits of a database; tests shorten them.
struct TDbOptions {
    int32_t WaitSliceMs = 5000;    // a waiting ExecQueries waits in slices of this length ...
    int32_t WaitSlices = 6;        // ... at most this many, then gives up with false
    int32_t ShutdownWaitMs = 5000; // destruction waits this long for the worker to end
};

class TBaseDatabase {
  public:
    // Stores the path and starts the worker; the file is not touched until a connection opens.
    explicit TBaseDatabase(std::string FileName, TDbOptions Options = {});
    // Stops the worker: a running batch ends before its next statement, queued batches are not
    // run (their waiters see an error). Waits at most ShutdownWaitMs, then logs and returns.
    virtual ~TBaseDatabase();
    TBaseDatabase(const TBaseDatabase&) = delete;
    TBaseDatabase& operator=(const TBaseDatabase&) = delete;

    // The current path (Move changes it). Any thread.
    std::string FileName() const;
    // A new, not yet opened connection to FileName. Any thread.
    std::unique_ptr<TDbConnection> GetConnection() const;

    // Takes the lock (waiting while the worker drains), then opens Statement on Connection, or,
    // without one, on a new connection of the query's own inside a transaction that is never
    // committed. Raises EDatabaseError with the lock released when opening fails. Caller's thread.
    std::unique_ptr<TDbQuery> OpenQuery(const TDbStatement& Statement, TDbConnection* Connection = nullptr);

    // Queues Queries as one batch. True at once for an empty batch or when not waiting. Waiting:
    // true when every statement succeeded, false when one failed, when the batch was dropped at
    // shutdown or when it has not run within the wait limit (it still runs later; logged).
    // Blocks while 10 batches are queued. Any thread.
    bool ExecQueries(TDbBatch Queries, bool WaitFor = false, bool LogErrors = true, bool StopOnFail = false);
    // Queues Queries as one batch and returns its completion event: signalled once the batch ran
    // (or was dropped at shutdown), with the error flag when a statement failed or the batch was
    // dropped. An empty batch queues nothing and gives an event already signalled. Blocks while
    // 10 batches are queued. Any thread.
    std::shared_ptr<TErrorEvent> QueueQueries(TDbBatch Queries, bool LogErrors = true,
                                              bool StopOnFail = false);
    // Runs Queries in order on Connection (opened if needed) holding the lock; no transaction
    // handling: the first failing statement raises EDatabaseError and the rest does not run.
    void ExecQueriesOnConnection(const TDbBatch& Queries, TDbConnection& Connection);

    // True when the table exists, and also when the lookup fails (not a database, unreadable):
    // only a lookup that succeeds and finds nothing gives false. Never raises.
    bool TableExists(const std::string& TableName);

    // Appends "ALTER TABLE t ADD COLUMN c type" for each column its table lacks (names compared
    // without regard to case). Only builds statements. Raises std::invalid_argument for a table or
    // column that is not [A-Za-z_][A-Za-z0-9_]* or a type with characters outside a type's,
    // EDatabaseError when the table's columns cannot be read.
    void AddQueriesForMissingColumns(TDbBatch& Queries, TDbConnection& Connection,
                                     const std::vector<TDbColumn>& Columns);

    // Moves the file to NewFileName (rename, or copy and delete across file systems) holding the
    // lock. A path naming the same file only changes the name. Raises EDatabaseIOError with the
    // system's message and keeps the old name when the move fails.
    void Move(const std::string& NewFileName);

    // Compacts the file holding the lock; logs "Vacuum error: ..." on failure, never raises.
    void Vacuum();

    // Characters below 128 lower-cased, every other byte unchanged.
    static std::string LowerCaseAscii(std::string_view Text);

    // A multi-line report of a connection made by GetConnection: engine, library version and the
    // parameters as the engine reports them. Never raises (a failure is part of the text).
    std::string ConnectionReport() const;

  protected:
    // For derived classes: ClassName is the name the shutdown log line gives.
    TBaseDatabase(std::string FileName, std::string ClassName, TDbOptions Options);

  private:
    mutable std::mutex FNameLock; // guards FFileName
    std::string FFileName;
    std::string FClassName;
    TDbOptions FOptions;
    std::shared_ptr<TQueryProcessor> FQueryProcessor;
};

} // namespace Qorva
