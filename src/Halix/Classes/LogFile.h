#pragma once
// The run's log: "<folder>logs/<App>-Log yyyy-mm-dd hh-nn-ss-zzz.txt", one file per run, each
// line "yyyy-mm-dd hh-nn-ss-zzz:   message". The file always holds every line of the run: each
// line is appended as it is logged. Any thread may log; logging never throws.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Halix {

class TLogFile {
  public:
    // Creates RootPath + "logs" (RootPath ends with a separator) and chooses the file name from
    // the current time; nothing is written yet.
    TLogFile(const std::string& RootPath, const std::string& AppName);
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    void Log(std::string_view Line);
    // Later lines go to NewFileName (its folder is created): the whole run so far is written
    // there once, then appended.
    void ChangeFileName(const std::string& NewFileName);

    std::string FileName() const;
    // Every line logged in this run, formatted as in the file.
    std::vector<std::string> Lines() const;
    // The last Count lines (for crash reports).
    std::vector<std::string> LastLines(size_t Count) const;

    // "yyyy-mm-dd hh-nn-ss-zzz:   " + Message with CR and LF each replaced by a space.
    static std::string FormatLine(std::string_view Message);

  private:
    std::string AllLines() const; // with FLock held

    mutable std::mutex FLock; // one lock per log; the program has one log
    std::vector<std::string> FStringList;
    std::string FFileName;
    bool FNeedsFullWrite = false; // the file misses lines since a write failed
};

// The program-wide log (installed by start-up, removed at exit). Log() writes to it when one is
// installed and does nothing otherwise, so units and tests can log freely.
void SetProgramLog(TLogFile* Log);
TLogFile* ProgramLog();
void Log(std::string_view Line);

} // namespace Halix
