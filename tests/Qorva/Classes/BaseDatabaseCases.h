#pragma once
// Helpers of the database tests: a database file in a temporary folder and the log of the test.
#include "Halix/Classes/LogFile.h"
#include "Qorva/Classes/BaseDatabase.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace BaseDatabaseCases {

// Installs a program log for the scope.
class TCapturedLog {
  public:
    TCapturedLog() : FLog(FDir.Path().string() + "/", "Test") { Halix::SetProgramLog(&FLog); }
    ~TCapturedLog() { Halix::SetProgramLog(nullptr); }
    TCapturedLog(const TCapturedLog&) = delete;
    TCapturedLog& operator=(const TCapturedLog&) = delete;
    // The logged messages (without the time stamp) that contain Part.
    std::vector<std::string> Matching(const std::string& Part) const
    {
        std::vector<std::string> Found;
        for (const std::string& Line : FLog.Lines())
            if (Line.find(Part) != std::string::npos)
                Found.push_back(Line.substr(Line.find(":   ") + 4));
        return Found;
    }

  private:
    TestSupport::TTempDir FDir;
    Halix::TLogFile FLog;
};

// The integers of the first column of Sql's rows, read on the caller's thread.
inline std::vector<int64_t> Column(Qorva::TBaseDatabase& Db, const std::string& Sql)
{
    std::vector<int64_t> Values;
    for (auto Query = Db.OpenQuery(Sql); !Query->Eof(); Query->Next())
        Values.push_back(Query->AsInt64(Query->ColumnName(0)));
    return Values;
}

} // namespace BaseDatabaseCases
