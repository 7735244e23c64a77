#include "Halix/Utils/CrashHandler.h"
#include "Halix/Utils/ThreadManager.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Halix {

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t PathCapacity = 4096;
constexpr size_t LogTailBytes = 8192;

// Everything the signal handler reads is prepared here beforehand.
char GFolder[PathCapacity];
char GHeader[1024];
char GLogFile[PathCapacity];
std::atomic<bool> GInstalled{false};
std::atomic<bool> GReporting{false}; // the first crash reports; a crash inside that just ends
std::terminate_handler GPreviousTerminate = nullptr;
struct sigaction GPrevious[std::size(FatalSignals)];
char GAltStack[64 * 1024];
char GLogTail[LogTailBytes];

// ---- async-signal-safe text output ----

void Put(int Handle, const char* Text, size_t Length)
{
    while (Length > 0) {
        const ssize_t Written = ::write(Handle, Text, Length);
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        Text += Written;
        Length -= size_t(Written);
    }
}

void Put(int Handle, const char* Text)
{
    Put(Handle, Text, std::strlen(Text));
}

// Decimal digits of Value into Buffer (at least 24 bytes); returns Buffer.
char* FormatUnsigned(unsigned long long Value, char* Buffer)
{
    char Digits[24];
    int Count = 0;
    do {
        Digits[Count++] = char('0' + Value % 10);
        Value /= 10;
    } while (Value > 0);
    for (int I = 0; I < Count; ++I)
        Buffer[I] = Digits[Count - 1 - I];
    Buffer[Count] = '\0';
    return Buffer;
}

void PutNumber(int Handle, unsigned long long Value)
{
    char Buffer[24];
    Put(Handle, FormatUnsigned(Value, Buffer));
}

const char* SignalName(int Signal)
{
    switch (Signal) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (aborted)";
    default:
        return "signal";
    }
}

// The last lines of the log file, starting after the first line break of the tail.
void PutLogTail(int Handle)
{
    if (GLogFile[0] == '\0') {
        Put(Handle, "(no log)\n");
        return;
    }
    const int Log = ::open(GLogFile, O_RDONLY | O_CLOEXEC);
    if (Log < 0) {
        Put(Handle, "(log unreadable)\n");
        return;
    }
    const off_t Size = ::lseek(Log, 0, SEEK_END);
    const off_t Start = Size > off_t(LogTailBytes) ? Size - off_t(LogTailBytes) : 0;
    ssize_t Read = -1;
    if (Size >= 0 && ::lseek(Log, Start, SEEK_SET) == Start)
        Read = ::read(Log, GLogTail, sizeof(GLogTail));
    ::close(Log);
    if (Read <= 0)
        return;
    size_t First = 0;
    if (Start > 0)
        while (First < size_t(Read) && GLogTail[First] != '\n')
            ++First;
    if (First < size_t(Read) && GLogTail[First] == '\n' && Start > 0)
        ++First;
    Put(Handle, GLogTail + First, size_t(Read) - First);
}

// Writes one report; What and Detail describe the crash. Async-signal-safe.
void WriteReport(const char* What, const char* Detail)
{
    char Name[PathCapacity + 64];
    char Number[24];
    size_t Length = 0;
    auto Append = [&](const char* Text) {
        const size_t Part = std::strlen(Text);
        if (Length + Part < sizeof(Name)) {
            std::memcpy(Name + Length, Text, Part);
            Length += Part;
        }
    };
    Append(GFolder);
    Append("crash-");
    Append(FormatUnsigned(static_cast<unsigned long long>(::time(nullptr)), Number));
    Append("-");
    Append(FormatUnsigned(static_cast<unsigned long long>(::getpid()), Number));
    Append(".txt");
    Name[Length] = '\0';

    const int Handle = ::open(Name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (Handle < 0)
        return;
    Put(Handle, GHeader);
    Put(Handle, "Time (Unix): ");
    PutNumber(Handle, static_cast<unsigned long long>(::time(nullptr)));
    Put(Handle, "\nProcess: ");
    PutNumber(Handle, static_cast<unsigned long long>(::getpid()));
    Put(Handle, "\nWhat: ");
    Put(Handle, What);
    if (Detail && *Detail) {
        Put(Handle, ": ");
        Put(Handle, Detail);
    }
    Put(Handle, "\nLog file: ");
    Put(Handle, GLogFile);
    Put(Handle, "\n\nBacktrace:\n");
    void* Frames[64];
    const int Count = ::backtrace(Frames, 64);
    ::backtrace_symbols_fd(Frames, Count, Handle);
    Put(Handle, "\nLast log lines:\n");
    PutLogTail(Handle);
    ::fsync(Handle);
    ::close(Handle);
}

void OnFatalSignal(int Signal, siginfo_t*, void*)
{
    // While the program is terminating a crash is not worth a report (the user asked to quit).
    if (!ApplicationTerminating() && !GReporting.exchange(true))
        WriteReport("fatal signal", SignalName(Signal));
    // SA_RESETHAND restored the default action: raising again ends the process as the signal
    // would have, with its exit status and core dump.
    ::raise(Signal);
}

[[noreturn]] void OnTerminate()
{
    std::string Detail = "no active exception";
    if (const auto Current = std::current_exception()) {
        try {
            std::rethrow_exception(Current);
        } catch (const std::exception& Error) {
            Detail = DescribeException(Error);
        } catch (...) {
            Detail = "exception of unknown type";
        }
    }
    if (!ApplicationTerminating() && !GReporting.exchange(true))
        WriteReport("unhandled exception", Detail.c_str());
    // abort() would report a second time through SIGABRT.
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void CopyText(char* Target, size_t Capacity, const std::string& Text)
{
    const size_t Length = std::min(Text.size(), Capacity - 1);
    std::memcpy(Target, Text.data(), Length);
    Target[Length] = '\0';
}

} // namespace

void InstallCrashHandler(const std::string& Folder, const std::string& Header)
{
    std::error_code Error;
    std::filesystem::create_directories(Folder, Error);
    CopyText(GFolder, sizeof(GFolder), Folder);
    CopyText(GHeader, sizeof(GHeader), Header.empty() || Header.back() == '\n' ? Header : Header + "\n");

    // backtrace() loads its unwinder on first use, which allocates: do that now, not in a handler.
    void* Warm[4];
    ::backtrace(Warm, 4);

    stack_t Stack{};
    Stack.ss_sp = GAltStack;
    Stack.ss_size = sizeof(GAltStack);
    ::sigaltstack(&Stack, nullptr); // so that a stack overflow can still be reported

    if (!GInstalled.exchange(true)) {
        struct sigaction Action {};
        Action.sa_sigaction = &OnFatalSignal;
        Action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
        sigemptyset(&Action.sa_mask);
        for (size_t I = 0; I < std::size(FatalSignals); ++I)
            ::sigaction(FatalSignals[I], &Action, &GPrevious[I]);
        GPreviousTerminate = std::set_terminate(&OnTerminate);
    }
}

void UninstallCrashHandler()
{
    if (!GInstalled.exchange(false))
        return;
    for (size_t I = 0; I < std::size(FatalSignals); ++I)
        ::sigaction(FatalSignals[I], &GPrevious[I], nullptr);
    std::set_terminate(GPreviousTerminate);
}

bool CrashHandlerInstalled()
{
    return GInstalled.load();
}

void SetCrashLogFile(const std::string& FileName)
{
    CopyText(GLogFile, sizeof(GLogFile), FileName);
}

} // namespace Halix
