#pragma once
// Crash reports. Once installed, a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or an
// exception that reaches std::terminate (on any thread) writes a report before the process
// ends: what happened, a backtrace and the last lines of the run's log. A report is a text file
// "crash-<unix time>-<pid>.txt" in the report folder; the next start finds it and offers to
// send it, after which it is renamed to "<name>.offered" so that it is offered only once.
//
// Reports are written from a signal handler, so the writer uses only async-signal-safe calls:
// every path and header is prepared here beforehand, and the log lines are read back from the
// log file (which holds every line of the run) rather than from the log object, whose lock the
// crashing thread may hold.
#include <string>
#include <string_view>
#include <vector>

namespace Halix {

// Installs the handlers. Folder (ending with a separator) is created when missing; Header is
// written at the top of every report (program name and version).
void InstallCrashHandler(const std::string& Folder, const std::string& Header);
void UninstallCrashHandler();
bool CrashHandlerInstalled();
// The run's log file, whose last lines go into a report; empty for none.
void SetCrashLogFile(const std::string& FileName);

// The text that names an exception in a report: its what(); for a std::system_error (a thread
// that could not be started, for instance) " [" + the OS error code + "]" is appended.
std::string DescribeException(const std::exception& Error);

// Reports in Folder not yet offered, oldest first (full paths).
std::vector<std::string> PendingCrashReports(const std::string& Folder);
// Renames Report to Report + ".offered"; false when that failed.
bool MarkCrashReportOffered(const std::string& Report);
// The log file named in a report's "Log file:" line; empty when none.
std::string CrashReportLogFile(const std::string& Report);

} // namespace Halix
