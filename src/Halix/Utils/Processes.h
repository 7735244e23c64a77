#pragma once
// Other processes: finding them by name, their executable path and command line, ending them,
// and starting programs. None of these throws: a process that vanished, a /proc entry that
// cannot be read or a Wine prefix that does not exist gives an empty answer.
//
// On Linux the game and the League client are Windows programs running under Wine. For such a
// process the executable is the Windows image path Wine shows in the command line
// ("C:\Riot Games\...\League of Legends.exe"), not the Wine loader, and its full path is that
// image path translated through the process's Wine prefix into a path of this file system.
// Any thread may call every routine here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Halix {

struct TProcessInfo {
    bool Exists = false;
    std::string FullPath; // executable path on this file system; empty when unknown
    int32_t ProcessId = 0;
    uint64_t Handle = 0; // main window, filled on demand by the window layer
};

// Own process, for IsProcessElevated.
inline constexpr int32_t OwnProcess = -2;

// The first running process whose executable file name without extension equals that of Name
// (either separator, any case). Exists is false when there is none.
TProcessInfo FindProcess(std::string_view Name);
// Every such process, in process-id order.
std::vector<TProcessInfo> FindProcesses(std::string_view Name);
// The executable path of a process (for a Wine process the translated image path); empty on
// any failure.
std::string ProcessExecutablePath(int32_t ProcessId);
// The arguments of a process as its program sees them (for a Wine process starting at the
// Windows image path); nullopt when they cannot be read.
std::optional<std::vector<std::string>> ReadArgumentsOfProcess(int32_t ProcessId);
// The command line rebuilt the Windows way (QuoteCommandLine of the arguments), so that the
// parsers written for Windows command lines work unchanged; empty on any failure.
std::string ReadCommandLineOfProcess(int32_t ProcessId);
// Ends every process whose executable file name or full path equals NameOrPath (any case),
// never this process. Returns how many were signalled.
int32_t KillProcessByName(std::string_view NameOrPath);
// Ends one process at once. False when it does not exist or may not be ended.
bool TerminateProcessById(int32_t ProcessId);
// True only when the process runs as the superuser (OwnProcess: this process).
bool IsProcessElevated(int32_t ProcessId);
bool ProcessExists(int32_t ProcessId);
// The children of a process, their children and so on (Wine's launcher runs the program in a
// child); empty when it has none or does not exist.
std::vector<int32_t> DescendantProcesses(int32_t ProcessId);

// ---- Portable helpers ----

// The file name of a path with either separator, without its extension.
std::string ProcessBaseName(std::string_view Path);
// Each argument in double quotes, separated by single spaces; quotes and the backslashes in
// front of them are escaped by the rules Windows programs parse command lines with.
std::string QuoteCommandLine(const std::vector<std::string>& Arguments);
// The reverse (the rules of CommandLineToArgvW), for tests and for programs that are handed a
// Windows command line.
std::vector<std::string> SplitCommandLine(std::string_view CommandLine);

// ---- Starting programs ----

struct TStartOptions {
    std::string Program;                // a path, or a name searched in PATH
    std::vector<std::string> Arguments; // without the program itself
    std::string WorkingDirectory;       // empty: this process's
    // Added to (or replacing in) this process's environment.
    std::vector<std::pair<std::string, std::string>> Environment;
};
// Starts a program that runs on its own (its exit is collected in the background). Returns its
// process id, or 0 when it could not be started; then Error (when given) says why.
int32_t StartProcess(const TStartOptions& Options, std::string* Error = nullptr);
// The program a name stands for: a path when it exists, a bare name looked up in PATH (the
// first executable match); empty when there is none.
std::string FindProgram(const std::string& Program);
// The command as a user types it into this system's shell: changing to the working folder, the
// environment, the program and its arguments, each quoted where needed.
std::string ShellCommandText(const TStartOptions& Options);

// Wine: the prefix folder (holding "drive_c") that contains Path, or empty.
std::string WinePrefixOfPath(const std::string& Path);
// Wine: a Windows path ("C:\dir\file.exe") translated through Prefix, each component found
// without regard to case; empty when the prefix, the drive or a component does not exist.
std::string TranslateWindowsPath(std::string_view WindowsPath, const std::string& Prefix);
// How a Windows program is started: through Launcher (normally "wine"; empty means "wine") with
// WINEPREFIX set when the program lies in a prefix; a native program (an ELF file or a script,
// such as a stand-in) directly.
TStartOptions WindowsProgramCommand(const std::string& Executable, const std::vector<std::string>& Arguments,
                                    const std::string& WorkingDirectory, const std::string& Launcher);
// Starts that command. Returns the launcher's process id, or 0 (Error, when given, says why).
int32_t StartWindowsProgram(const std::string& Executable, const std::vector<std::string>& Arguments,
                            const std::string& WorkingDirectory, const std::string& Launcher,
                            std::string* Error = nullptr);

} // namespace Halix
