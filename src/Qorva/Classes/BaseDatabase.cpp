#include "Qorva/Classes/BaseDatabase.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/ThreadManager.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <chrono>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace Qorva {

namespace {

constexpr int32_t BusyTimeoutMs = 5000;
constexpr size_t QueueCapacity = 10;
// Values longer than this are cut in log lines.
constexpr size_t LoggedValueLength = 200;

// Runs Body and turns the engine's exceptions into EDatabaseError.
template <class TBody> auto Engine(TBody&& Body)
{
    try {
        return Body();
    } catch (const SQLite::Exception& E) {
        throw EDatabaseError(E.what());
    }
}

std::string Cut(std::string Text)
{
    if (Text.size() > LoggedValueLength) {
        Text.resize(LoggedValueLength);
        Text += "...";
    }
    return Text;
}

void Bind(SQLite::Statement& Query, const std::vector<TDbValue>& Values)
{
    if (Values.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw EDatabaseError("too many values for one statement");
    int Index = 0;
    for (const TDbValue& Value : Values) {
        ++Index;
        if (std::holds_alternative<std::monostate>(Value))
            Query.bind(Index);
        else if (const auto* I = std::get_if<int64_t>(&Value))
            Query.bind(Index, *I);
        else if (const auto* D = std::get_if<double>(&Value))
            Query.bind(Index, *D);
        else if (const auto* S = std::get_if<std::string>(&Value)) {
            if (S->size() > static_cast<size_t>(std::numeric_limits<int>::max()))
                throw EDatabaseError("text too long for one value");
            Query.bind(Index, *S);
        } else {
            const std::string& Bytes = std::get<TDbBlob>(Value).Bytes;
            if (Bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
                throw EDatabaseError("blob too large for one value");
            Query.bind(Index, Bytes.data(), static_cast<int>(Bytes.size()));
        }
    }
}

bool IsIdentifier(std::string_view Name)
{
    if (Name.empty() || Name.size() > 128)
        return false;
    auto Letter = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; };
    if (!Letter(Name[0]))
        return false;
    for (char C : Name)
        if (!Letter(C) && !(C >= '0' && C <= '9'))
            return false;
    return true;
}

// A column type with an optional constraint such as "TEXT DEFAULT ''" or "NUMERIC(10,2)": no
// statement separator, comment, identifier quote or unbalanced string quote.
bool IsColumnType(std::string_view Type)
{
    if (Type.empty() || Type.size() > 128 || Type.find("--") != std::string_view::npos)
        return false;
    size_t Quotes = 0;
    for (char C : Type) {
        bool Allowed = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
                       std::string_view("_ (),.+-'").find(C) != std::string_view::npos;
        if (!Allowed)
            return false;
        Quotes += C == '\'';
    }
    return Quotes % 2 == 0;
}

} // namespace

// ---- Statements ----

std::string TDbStatement::Describe() const
{
    if (Values.empty())
        return Sql;
    std::string Text = Sql + " [";
    for (size_t I = 0; I < Values.size(); ++I) {
        if (I > 0)
            Text += ", ";
        const TDbValue& Value = Values[I];
        if (std::holds_alternative<std::monostate>(Value))
            Text += "NULL";
        else if (const auto* N = std::get_if<int64_t>(&Value))
            Text += std::to_string(*N);
        else if (const auto* D = std::get_if<double>(&Value))
            Text += std::to_string(*D);
        else if (const auto* S = std::get_if<std::string>(&Value))
            Text += "'" + Cut(*S) + "'";
        else
            Text += "<blob of " + std::to_string(std::get<TDbBlob>(Value).Bytes.size()) + " bytes>";
    }
    return Text + "]";
}

// ---- Completion event ----

void TErrorEvent::SetEvent()
{
    {
        std::lock_guard Guard(FLock);
        FSignalled = true;
    }
    FWake.notify_all();
}

void TErrorEvent::SetError()
{
    std::lock_guard Guard(FLock);
    FError = true;
}

bool TErrorEvent::Error() const
{
    std::lock_guard Guard(FLock);
    return FError;
}

TErrorEvent::TWaitResult TErrorEvent::WaitFor(int32_t TimeoutMs) const
{
    std::unique_lock Guard(FLock);
    bool Signalled = TimeoutMs < 0 ? (FWake.wait(Guard, [this] { return FSignalled; }), true)
                                   : FWake.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                                                    [this] { return FSignalled; });
    if (FError)
        return TWaitResult::Error;
    return Signalled ? TWaitResult::Signaled : TWaitResult::Timeout;
}

// ---- Connections ----

struct TDbConnection::TImpl {
    std::optional<SQLite::Database> Db;
};

TDbConnection::TDbConnection(std::string FileName)
    : FFileName(std::move(FileName)), FImpl(std::make_unique<TImpl>())
{
}

TDbConnection::~TDbConnection() = default;

void TDbConnection::Open()
{
    if (FImpl->Db)
        return;
    Engine([&] {
        // A private cache: a connection never shares pages (and their locks) with another.
        SQLite::Database Db(FFileName,
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_PRIVATECACHE,
                            BusyTimeoutMs);
        // Normal locking releases the file lock at the end of each transaction, so other
        // connections (and the command-line program) can write in between. Deleted rows are
        // overwritten on every platform, not only where the library's build defaults to it.
        Db.exec("PRAGMA locking_mode=NORMAL; PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;");
        FImpl->Db.emplace(std::move(Db));
    });
}

void TDbConnection::Close()
{
    FImpl->Db.reset();
}

bool TDbConnection::Connected() const
{
    return FImpl->Db.has_value();
}

void TDbConnection::Execute(const TDbStatement& Statement)
{
    Open();
    Engine([&] {
        if (Statement.Values.empty()) {
            // Without values the text may hold several statements (a schema script).
            FImpl->Db->exec(Statement.Sql);
            return;
        }
        SQLite::Statement Query(*FImpl->Db, Statement.Sql);
        Bind(Query, Statement.Values);
        while (Query.executeStep()) {
        }
    });
}

int64_t TDbConnection::ChangedRows() const
{
    return FImpl->Db ? FImpl->Db->getChanges() : 0;
}

int64_t TDbConnection::LastInsertRowId() const
{
    return FImpl->Db ? FImpl->Db->getLastInsertRowid() : 0;
}

// ---- The database lock ----

// The re-entrant database lock. Shared by the processor and every open query, so it outlives
// whichever lets go last. Waiting for it can be cut short by a stop request, which the worker needs
// while readers keep their queries open.
class TDbLockState {
  public:
    void Lock()
    {
        std::unique_lock Guard(FMutex);
        const auto Me = std::this_thread::get_id();
        if (FDepth > 0 && FOwner == Me) {
            ++FDepth;
            return;
        }
        FFree.wait(Guard, [this] { return FDepth == 0; });
        FOwner = Me;
        FDepth = 1;
    }
    // False when Stop was requested before the lock was free.
    bool LockUnlessStopped(const std::stop_token& Stop)
    {
        std::unique_lock Guard(FMutex);
        const auto Me = std::this_thread::get_id();
        if (FDepth > 0 && FOwner == Me) {
            ++FDepth;
            return true;
        }
        if (!FFree.wait(Guard, Stop, [this] { return FDepth == 0; }))
            return false;
        FOwner = Me;
        FDepth = 1;
        return true;
    }
    void Unlock()
    {
        {
            std::lock_guard Guard(FMutex);
            if (FDepth == 0 || --FDepth > 0)
                return;
        }
        FFree.notify_all();
    }

  private:
    std::mutex FMutex;
    std::condition_variable_any FFree;
    std::thread::id FOwner;
    int64_t FDepth = 0;
};

// Holds a TDbLockState for a scope.
class TDbLockGuard {
  public:
    explicit TDbLockGuard(std::shared_ptr<TDbLockState> Lock) : FLock(std::move(Lock)) { FLock->Lock(); }
    ~TDbLockGuard() { FLock->Unlock(); }
    TDbLockGuard(const TDbLockGuard&) = delete;
    TDbLockGuard& operator=(const TDbLockGuard&) = delete;

  private:
    std::shared_ptr<TDbLockState> FLock;
};

// ---- The query processor ----

struct TQueryEntry {
    TDbBatch Queries;
    std::shared_ptr<TErrorEvent> Event; // none when nobody waits
    bool LogErrors = true;
    bool StopOnFail = false;
};

class TQueryProcessor {
  public:
    explicit TQueryProcessor(std::unique_ptr<TDbConnection> Connection)
        : FConnection(std::move(Connection)), FLock(std::make_shared<TDbLockState>()),
          FThread([this](const std::stop_token& Stop) { Execute(Stop); })
    {
    }
    ~TQueryProcessor() { Stop(); }
    TQueryProcessor(const TQueryProcessor&) = delete;
    TQueryProcessor& operator=(const TQueryProcessor&) = delete;

    // Queues Entry, waiting while the queue is full. After a stop the entry is dropped at once.
    void PushQuery(TQueryEntry Entry)
    {
        {
            std::unique_lock Guard(FQueueLock);
            FNotFull.wait(Guard, [this] { return FQueue.size() < QueueCapacity || FStopping; });
            if (!FStopping) {
                FQueue.push_back(std::move(Entry));
                Guard.unlock();
                FQueryEvent.SetEvent();
                return;
            }
        }
        Drop(Entry);
    }

    // The request comes before the wake-up, so a worker that wakes sees it.
    void Stop()
    {
        {
            std::lock_guard Guard(FQueueLock);
            FStopping = true;
        }
        FThread.request_stop();
        FQueryEvent.SetEvent();
        FNotFull.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

    std::shared_ptr<TDbLockState> Lock() const { return FLock; }

    // Called holding the lock, so the worker is between drains.
    void UpdateConnection(std::unique_ptr<TDbConnection> Connection) { FConnection = std::move(Connection); }

  private:
    static void Drop(TQueryEntry& Entry)
    {
        if (Entry.Event) {
            Entry.Event->SetError();
            Entry.Event->SetEvent();
        }
    }

    std::optional<TQueryEntry> Take()
    {
        std::lock_guard Guard(FQueueLock);
        if (FQueue.empty())
            return std::nullopt;
        TQueryEntry Entry = std::move(FQueue.front());
        FQueue.pop_front();
        FNotFull.notify_one();
        return Entry;
    }

    void Execute(const std::stop_token& Stop)
    {
        while (!Stop.stop_requested()) {
            FQueryEvent.WaitFor(-1);
            if (Stop.stop_requested())
                break;
            FQueryEvent.ResetEvent();
            // Readers hold the lock for as long as their queries live; a stop must not wait for them.
            if (!FLock->LockUnlessStopped(Stop))
                break;
            while (std::optional<TQueryEntry> Entry = Take()) {
                if (Stop.stop_requested())
                    Drop(*Entry);
                else
                    Run(*Entry, Stop);
            }
            FConnection->Close();
            FLock->Unlock();
        }
        // Batches nobody will run: their waiters learn it now rather than at their wait limit.
        while (std::optional<TQueryEntry> Entry = Take())
            Drop(*Entry);
    }

    void Fail(TQueryEntry& Entry, const TDbStatement& Statement, const std::string& Message)
    {
        if (Entry.Event)
            Entry.Event->SetError();
        if (Entry.LogErrors)
            Halix::Log("Failed db query: " + Message + "   (" + Statement.Describe() + ")");
    }

    void Run(TQueryEntry& Entry, const std::stop_token& Stop)
    {
        bool InTransaction = false;
        bool Failed = false;
        try {
            FConnection->Open();
            // Immediate: the write lock is taken now, so a batch never fails half-way because
            // another process started writing after it.
            FConnection->Execute(TDbStatement("BEGIN IMMEDIATE"));
            InTransaction = true;
        } catch (const EDatabaseError& E) {
            Fail(Entry, Entry.Queries.front(), E.what());
            FConnection->Close();
        }
        if (InTransaction) {
            for (const TDbStatement& Statement : Entry.Queries) {
                if (Stop.stop_requested()) {
                    // Cut short: its waiter must not take the batch for done.
                    if (Entry.Event)
                        Entry.Event->SetError();
                    break;
                }
                if (Statement.Sql == DbCommitPoint && Statement.Values.empty()) {
                    if (!CommitAndBegin(Entry, Statement)) {
                        InTransaction = false;
                        break;
                    }
                    continue;
                }
                try {
                    FConnection->Execute(Statement);
                } catch (const EDatabaseError& E) {
                    Failed = true;
                    Fail(Entry, Statement, E.what());
                    if (Entry.StopOnFail)
                        break;
                }
            }
        }
        // What succeeded stays, also when a statement failed.
        if (InTransaction && !Commit(Entry))
            Failed = true;
        // A batch that failed may have left a setting of its own on the connection (a pragma
        // it meant to undo at its end): the next batch gets a fresh one. Closing also rolls
        // back what could not be committed.
        if (Failed)
            FConnection->Close();
        if (Entry.Event)
            Entry.Event->SetEvent();
    }

    // Commits the open transaction. A failed commit keeps nothing of it: logged, and the
    // batch's waiter must not take it for done.
    bool Commit(TQueryEntry& Entry)
    {
        try {
            FConnection->Execute(TDbStatement("COMMIT"));
            return true;
        } catch (const EDatabaseError& E) {
            Halix::Log(std::string("Failed db commit: ") + E.what());
            if (Entry.Event)
                Entry.Event->SetError();
            return false;
        }
    }

    // The commit point of a batch: false (failure logged, connection closed) when the commit or
    // the new transaction failed; the rest of the batch does not run then.
    bool CommitAndBegin(TQueryEntry& Entry, const TDbStatement& Statement)
    {
        if (!Commit(Entry)) {
            FConnection->Close();
            return false;
        }
        try {
            FConnection->Execute(TDbStatement("BEGIN IMMEDIATE"));
        } catch (const EDatabaseError& E) {
            Fail(Entry, Statement, E.what());
            FConnection->Close();
            return false;
        }
        return true;
    }

    std::unique_ptr<TDbConnection> FConnection; // the worker's; touched only with the lock held
    Halix::TManualResetEvent FQueryEvent{false};
    std::shared_ptr<TDbLockState> FLock;
    std::mutex FQueueLock;
    std::condition_variable FNotFull;
    std::deque<TQueryEntry> FQueue;
    bool FStopping = false; // guarded by FQueueLock
    std::jthread FThread;   // last: starts once everything above exists
};

// ---- Queries ----

struct TDbQuery::TImpl {
    std::shared_ptr<TDbLockState> Lock; // held from construction to destruction
    std::unique_ptr<TDbConnection> OwnConnection;
    bool OwnTransaction = false;
    std::optional<SQLite::Statement> Statement;
    std::unordered_map<std::string, int> Columns; // lower-cased name -> index
    bool Eof = true;

    explicit TImpl(std::shared_ptr<TDbLockState> ALock) : Lock(std::move(ALock)) { Lock->Lock(); }
    ~TImpl()
    {
        Statement.reset();
        if (OwnConnection) {
            // Ends the read transaction without a commit; closing would end it as well.
            if (OwnTransaction) {
                try {
                    OwnConnection->Execute(TDbStatement("ROLLBACK"));
                } catch (const EDatabaseError&) {
                }
            }
            OwnConnection->Close();
        }
        Lock->Unlock();
    }
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    int Index(std::string_view Column) const
    {
        auto It = Columns.find(TBaseDatabase::LowerCaseAscii(Column));
        if (It == Columns.end())
            throw EDatabaseError("Unknown column \"" + std::string(Column) + "\"");
        return It->second;
    }
    SQLite::Column Field(std::string_view Column) const
    {
        int I = Index(Column);
        if (Eof)
            throw EDatabaseError("Reading column \"" + std::string(Column) + "\" past the last row");
        return Engine([&] { return Statement->getColumn(I); });
    }
};

TDbQuery::TDbQuery(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

TDbQuery::~TDbQuery() = default;

bool TDbQuery::Eof() const
{
    return FImpl->Eof;
}

void TDbQuery::Next()
{
    if (!FImpl->Eof)
        FImpl->Eof = !Engine([&] { return FImpl->Statement->executeStep(); });
}

std::string TDbQuery::AsString(std::string_view Column) const
{
    return Engine([&] { return FImpl->Field(Column).getString(); });
}

int64_t TDbQuery::AsInt64(std::string_view Column) const
{
    return Engine([&] { return FImpl->Field(Column).getInt64(); });
}

double TDbQuery::AsDouble(std::string_view Column) const
{
    return Engine([&] { return FImpl->Field(Column).getDouble(); });
}

std::string TDbQuery::AsBlob(std::string_view Column) const
{
    return Engine([&] {
        SQLite::Column Field = FImpl->Field(Column);
        const auto* Bytes = static_cast<const char*>(Field.getBlob());
        int Size = Field.getBytes();
        return Bytes && Size > 0 ? std::string(Bytes, static_cast<size_t>(Size)) : std::string();
    });
}

bool TDbQuery::IsNull(std::string_view Column) const
{
    return Engine([&] { return FImpl->Field(Column).isNull(); });
}

bool TDbQuery::HasColumn(std::string_view Column) const
{
    return FImpl->Columns.count(TBaseDatabase::LowerCaseAscii(Column)) > 0;
}

int32_t TDbQuery::ColumnCount() const
{
    return FImpl->Statement->getColumnCount();
}

std::string TDbQuery::ColumnName(int32_t Index) const
{
    if (Index < 0 || Index >= ColumnCount())
        throw EDatabaseError("Column index " + std::to_string(Index) + " out of range");
    return FImpl->Statement->getColumnName(Index);
}

// ---- The database ----

TBaseDatabase::TBaseDatabase(std::string FileName, TDbOptions Options)
    : TBaseDatabase(std::move(FileName), "TBaseDatabase", Options)
{
}

TBaseDatabase::TBaseDatabase(std::string FileName, std::string ClassName, TDbOptions Options)
    : FFileName(std::move(FileName)), FClassName(std::move(ClassName)), FOptions(Options),
      FQueryProcessor(std::make_shared<TQueryProcessor>(GetConnection()))
{
}

TBaseDatabase::~TBaseDatabase()
{
    // Stopping waits for the statement that runs; a separate thread does it so that a statement
    // that never ends cannot hold the program's exit. It owns the processor (and the event) until
    // it is done, also when we stop waiting for it.
    auto Done = std::make_shared<Halix::TManualResetEvent>(false);
    std::thread([Processor = std::move(FQueryProcessor), Done]() mutable {
        Processor->Stop();
        Processor.reset();
        Done->SetEvent();
    }).detach();
    if (!Done->WaitFor(FOptions.ShutdownWaitMs))
        Halix::Log("Query processor for " + FClassName + " did not terminate orderly");
}

std::string TBaseDatabase::FileName() const
{
    std::lock_guard Guard(FNameLock);
    return FFileName;
}

std::unique_ptr<TDbConnection> TBaseDatabase::GetConnection() const
{
    return std::make_unique<TDbConnection>(FileName());
}

std::unique_ptr<TDbQuery> TBaseDatabase::OpenQuery(const TDbStatement& Statement, TDbConnection* Connection)
{
    // On failure Impl dies here: statement, connection and transaction first, the lock last.
    auto Impl = std::make_unique<TDbQuery::TImpl>(FQueryProcessor->Lock());
    if (!Connection) {
        Impl->OwnConnection = GetConnection();
        Connection = Impl->OwnConnection.get();
        Connection->Open();
        Connection->Execute(TDbStatement("BEGIN"));
        Impl->OwnTransaction = true;
    } else {
        Connection->Open();
    }
    Engine([&] {
        Impl->Statement.emplace(*Connection->FImpl->Db, Statement.Sql);
        Bind(*Impl->Statement, Statement.Values);
        for (int I = 0; I < Impl->Statement->getColumnCount(); ++I)
            Impl->Columns.emplace(LowerCaseAscii(Impl->Statement->getColumnName(I)), I);
        Impl->Eof = !Impl->Statement->executeStep();
    });
    return std::unique_ptr<TDbQuery>(new TDbQuery(std::move(Impl)));
}

std::shared_ptr<TErrorEvent> TBaseDatabase::QueueQueries(TDbBatch Queries, bool LogErrors, bool StopOnFail)
{
    auto Event = std::make_shared<TErrorEvent>();
    if (Queries.empty())
        Event->SetEvent();
    else
        FQueryProcessor->PushQuery({std::move(Queries), Event, LogErrors, StopOnFail});
    return Event;
}

bool TBaseDatabase::ExecQueries(TDbBatch Queries, bool WaitFor, bool LogErrors, bool StopOnFail)
{
    if (Queries.empty())
        return true;
    if (!WaitFor) {
        FQueryProcessor->PushQuery({std::move(Queries), nullptr, LogErrors, StopOnFail});
        return true;
    }
    // Nothing of this object is touched once the batch is queued: the database may be destroyed
    // while we wait (the waiter then sees the dropped batch's error).
    const TDbOptions Options = FOptions;
    const std::string Description = std::to_string(Queries.size()) + " statements on " + FileName() + " (" +
                                    Cut(Queries.front().Describe()) + ")";
    std::shared_ptr<TErrorEvent> Event = QueueQueries(std::move(Queries), LogErrors, StopOnFail);
    for (int32_t Slice = 0; Slice < Options.WaitSlices; ++Slice) {
        switch (Event->WaitFor(Options.WaitSliceMs)) {
        case TErrorEvent::TWaitResult::Signaled:
            return true;
        case TErrorEvent::TWaitResult::Error:
            return false;
        case TErrorEvent::TWaitResult::Timeout:
            break;
        }
    }
    // Usually a thread that keeps a query of this database open while it waits.
    Halix::Log("Batch of " + Description + " not finished after " +
               std::to_string(int64_t{Options.WaitSliceMs} * Options.WaitSlices) + " ms; it runs later");
    return false;
}

void TBaseDatabase::ExecQueriesOnConnection(const TDbBatch& Queries, TDbConnection& Connection)
{
    TDbLockGuard Guard(FQueryProcessor->Lock());
    for (const TDbStatement& Statement : Queries)
        Connection.Execute(Statement);
}

bool TBaseDatabase::TableExists(const std::string& TableName)
{
    try {
        auto Query = OpenQuery({"SELECT name FROM sqlite_master WHERE type='table' AND name=?", {TableName}});
        return !Query->Eof();
    } catch (const std::exception& E) {
        // Callers create what is missing; claiming it exists makes the real error show where the
        // table is used instead of a create statement failing on a file that is no database.
        Halix::Log("Cannot look up table " + TableName + " in " + FileName() + ": " + E.what());
        return true;
    }
}

void TBaseDatabase::AddQueriesForMissingColumns(TDbBatch& Queries, TDbConnection& Connection,
                                                const std::vector<TDbColumn>& Columns)
{
    for (const TDbColumn& Column : Columns)
        if (!IsIdentifier(Column.Table) || !IsIdentifier(Column.Column) || !IsColumnType(Column.Type))
            throw std::invalid_argument("Not a column description: " + Cut(Column.Table) + "." +
                                        Cut(Column.Column) + " " + Cut(Column.Type));
    for (const TDbColumn& Column : Columns) {
        std::string Wanted = LowerCaseAscii(Column.Column);
        bool Found = false;
        for (auto Query = OpenQuery("PRAGMA table_info(" + Column.Table + ")", &Connection);
             !Found && !Query->Eof(); Query->Next())
            Found = LowerCaseAscii(Query->AsString("name")) == Wanted;
        if (!Found)
            Queries.emplace_back("ALTER TABLE " + Column.Table + " ADD COLUMN " + Column.Column + " " +
                                 Column.Type);
    }
}

void TBaseDatabase::Move(const std::string& NewFileName)
{
    namespace fs = std::filesystem;
    TDbLockGuard Guard(FQueryProcessor->Lock());
    const fs::path Old = FileName();
    const fs::path New = NewFileName;
    std::error_code Ec;
    // Another spelling of the same file: deleting "the file at the new path" would delete ours.
    bool Same = fs::equivalent(Old, New, Ec) && !Ec;
    if (!Same) {
        fs::remove(New, Ec); // a stale file there is replaced
        Ec.clear();
        fs::rename(Old, New, Ec);
        if (Ec == std::errc::cross_device_link) {
            Ec.clear();
            fs::copy_file(Old, New, fs::copy_options::overwrite_existing, Ec);
            if (!Ec)
                fs::remove(Old, Ec);
            if (Ec) {
                std::error_code Ignored;
                fs::remove(New, Ignored); // the old file stays the database
            }
        }
        if (Ec)
            throw EDatabaseIOError("Cannot move " + Old.string() + " to " + New.string() + ": " +
                                   Ec.message());
    }
    {
        std::lock_guard NameGuard(FNameLock);
        FFileName = NewFileName;
    }
    FQueryProcessor->UpdateConnection(GetConnection());
}

void TBaseDatabase::Vacuum()
{
    TDbLockGuard Guard(FQueryProcessor->Lock());
    try {
        auto Connection = GetConnection();
        Connection->Execute(TDbStatement("VACUUM"));
    } catch (const std::exception& E) {
        Halix::Log(std::string("Vacuum error: ") + E.what());
    }
}

std::string TBaseDatabase::LowerCaseAscii(std::string_view Text)
{
    std::string Result(Text);
    for (char& C : Result)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return Result;
}

std::string TBaseDatabase::ConnectionReport() const
{
    std::string Report = "Database connection of " + FileName() + "\n";
    Report += "Engine: SQLite " + std::string(sqlite3_libversion()) + " (source " + sqlite3_sourceid() +
              "), SQLiteCpp " + SQLITECPP_VERSION + "\n";
    Report += "Thread-safe library: " + std::string(sqlite3_threadsafe() ? "yes" : "no") + "\n";
    Report += "Shared cache: off\n";
    try {
        auto Connection = GetConnection();
        Connection->Open();
        const char* Names[] = {"locking_mode", "synchronous", "secure_delete", "busy_timeout",
                               "journal_mode", "encoding",    "page_size",     "foreign_keys"};
        for (const char* Name : Names) {
            SQLite::Statement Query(*Connection->FImpl->Db, std::string("PRAGMA ") + Name);
            std::string Value = Query.executeStep() ? Query.getColumn(0).getString() : "";
            if (std::string_view(Name) == "synchronous")
                Value += Value == "1" ? " (normal)" : Value == "2" ? " (full)" : "";
            Report += std::string(Name) + ": " + Value + "\n";
        }
    } catch (const std::exception& E) {
        Report += std::string("Cannot read the connection's parameters: ") + E.what() + "\n";
    }
    return Report;
}

} // namespace Qorva
