#include "Qorva/Classes/BaseDatabase.h"

namespace Qorva {

class TQueryProcessor {};
struct TDbConnection::TImpl {};
struct TDbQuery::TImpl {};

namespace {
[[noreturn]] void NotYet()
{
    throw EDatabaseError("not yet");
}
} // namespace

std::string TDbStatement::Describe() const
{
    return Sql;
}

void TErrorEvent::SetEvent()
{
    NotYet();
}
void TErrorEvent::SetError()
{
    NotYet();
}
bool TErrorEvent::Error() const
{
    NotYet();
}
TErrorEvent::TWaitResult TErrorEvent::WaitFor(int32_t) const
{
    NotYet();
}

TDbConnection::TDbConnection(std::string FileName) : FFileName(std::move(FileName)) {}
TDbConnection::~TDbConnection() = default;
void TDbConnection::Open()
{
    NotYet();
}
void TDbConnection::Close() {}
bool TDbConnection::Connected() const
{
    return false;
}
void TDbConnection::Execute(const TDbStatement&)
{
    NotYet();
}
int64_t TDbConnection::ChangedRows() const
{
    NotYet();
}
int64_t TDbConnection::LastInsertRowId() const
{
    NotYet();
}

TDbQuery::TDbQuery(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}
TDbQuery::~TDbQuery() = default;
bool TDbQuery::Eof() const
{
    NotYet();
}
void TDbQuery::Next()
{
    NotYet();
}
std::string TDbQuery::AsString(std::string_view) const
{
    NotYet();
}
int64_t TDbQuery::AsInt64(std::string_view) const
{
    NotYet();
}
double TDbQuery::AsDouble(std::string_view) const
{
    NotYet();
}
std::string TDbQuery::AsBlob(std::string_view) const
{
    NotYet();
}
bool TDbQuery::IsNull(std::string_view) const
{
    NotYet();
}
bool TDbQuery::HasColumn(std::string_view) const
{
    NotYet();
}
int32_t TDbQuery::ColumnCount() const
{
    NotYet();
}
std::string TDbQuery::ColumnName(int32_t) const
{
    NotYet();
}

TBaseDatabase::TBaseDatabase(std::string FileName, TDbOptions Options)
    : TBaseDatabase(std::move(FileName), "TBaseDatabase", Options)
{
}
TBaseDatabase::TBaseDatabase(std::string FileName, std::string ClassName, TDbOptions Options)
    : FFileName(std::move(FileName)), FClassName(std::move(ClassName)), FOptions(Options)
{
}
TBaseDatabase::~TBaseDatabase() = default;
std::string TBaseDatabase::FileName() const
{
    std::lock_guard Guard(FNameLock);
    return FFileName;
}
std::unique_ptr<TDbConnection> TBaseDatabase::GetConnection() const
{
    return std::make_unique<TDbConnection>(FileName());
}
std::unique_ptr<TDbQuery> TBaseDatabase::OpenQuery(const TDbStatement&, TDbConnection*)
{
    NotYet();
}
bool TBaseDatabase::ExecQueries(TDbBatch, bool, bool, bool)
{
    NotYet();
}
void TBaseDatabase::ExecQueriesOnConnection(const TDbBatch&, TDbConnection&)
{
    NotYet();
}
bool TBaseDatabase::TableExists(const std::string&)
{
    NotYet();
}
void TBaseDatabase::AddQueriesForMissingColumns(TDbBatch&, TDbConnection&, const std::vector<TDbColumn>&)
{
    NotYet();
}
void TBaseDatabase::Move(const std::string&)
{
    NotYet();
}
void TBaseDatabase::Vacuum()
{
    NotYet();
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
    NotYet();
}

} // namespace Qorva
