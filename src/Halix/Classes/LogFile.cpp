#include "Halix/Classes/LogFile.h"

#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Files.h"

#include <atomic>
#include <cstdio>

namespace Halix {

namespace {
constexpr const char* TimeFormat = "yyyy-mm-dd hh-nn-ss-zzz";
std::atomic<TLogFile*> GProgramLog{nullptr};

// Out of memory (or a lock that failed) inside the log: nothing here may allocate or throw.
void ReportLogFailure() noexcept
{
    std::fputs("The log file cannot be written\n", stderr);
}
} // namespace

TLogFile::TLogFile(const std::string& RootPath, const std::string& AppName)
{
    const std::string Folder = RootPath + "logs";
    std::error_code Ec;
    std::filesystem::create_directories(Folder, Ec);
    FFileName =
        IncludeTrailingSeparator(Folder) + AppName + "-Log " + FormatDateTime(TimeFormat, Now()) + ".txt";
}

std::string TLogFile::FormatLine(std::string_view Message)
{
    std::string Line = FormatDateTime(TimeFormat, Now());
    Line += ":   ";
    const size_t Start = Line.size();
    Line.append(Message);
    for (size_t I = Start; I < Line.size(); ++I)
        if (Line[I] == '\r' || Line[I] == '\n')
            Line[I] = ' ';
    return Line;
}

std::string TLogFile::AllLines() const
{
    std::string All;
    for (const auto& Line : FStringList) {
        All += Line;
        All += '\n';
    }
    return All;
}

void TLogFile::Log(std::string_view Message)
{
    try {
        // Formatted under the lock so that the file's times never run backwards.
        std::lock_guard Lock(FLock);
        std::string Line = FormatLine(Message);
        FStringList.push_back(Line);
        Line += '\n';
        // After a failed write the file lacks lines: the next write that can, restores them all.
        // The empty append is a cheap probe, so that a folder that stays unwritable does not cost
        // a copy of the whole run for every line.
        if (FNeedsFullWrite)
            FNeedsFullWrite = !AppendToFile(FFileName, "") || !WriteFileAtomically(FFileName, AllLines());
        else
            FNeedsFullWrite = !AppendToFile(FFileName, Line);
    } catch (...) {
        // A lost log line must never take the program down; the terminal may still show it.
        ReportLogFailure();
    }
}

void TLogFile::ChangeFileName(const std::string& NewFileName)
{
    try {
        std::lock_guard Lock(FLock);
        FFileName = NewFileName;
        std::error_code Ec;
        const auto Folder = std::filesystem::path(NewFileName).parent_path();
        if (!Folder.empty())
            std::filesystem::create_directories(Folder, Ec);
        FNeedsFullWrite = !WriteFileAtomically(FFileName, AllLines());
    } catch (...) {
        ReportLogFailure();
    }
}

std::string TLogFile::FileName() const
{
    std::lock_guard Lock(FLock);
    return FFileName;
}

std::vector<std::string> TLogFile::Lines() const
{
    std::lock_guard Lock(FLock);
    return FStringList;
}

std::vector<std::string> TLogFile::LastLines(size_t Count) const
{
    std::lock_guard Lock(FLock);
    const size_t From = FStringList.size() > Count ? FStringList.size() - Count : 0;
    return {FStringList.begin() + static_cast<std::ptrdiff_t>(From), FStringList.end()};
}

void SetProgramLog(TLogFile* Log)
{
    GProgramLog.store(Log);
}

TLogFile* ProgramLog()
{
    return GProgramLog.load();
}

void Log(std::string_view Line)
{
    if (auto* L = GProgramLog.load())
        L->Log(Line);
}

} // namespace Halix
