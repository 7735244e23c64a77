// Processes on Linux, read from /proc. Wine processes are recognised by the Windows image path
// Wine puts into their command line; /proc/<pid>/exe of such a process is only the Wine loader,
// and /proc/<pid>/comm is cut at 15 characters, so neither identifies the program.
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/Strings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Halix {

namespace fs = std::filesystem;

namespace {

// /proc files report a size of 0, so they are read until the end.
std::optional<std::string> ReadProcFile(int32_t ProcessId, const char* Name)
{
    const std::string Path = "/proc/" + std::to_string(ProcessId) + "/" + Name;
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return std::nullopt;
    std::string Data;
    char Buffer[4096];
    for (;;) {
        const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            ::close(Fd);
            return std::nullopt;
        }
        if (N == 0)
            break;
        Data.append(Buffer, static_cast<size_t>(N));
    }
    ::close(Fd);
    return Data;
}

std::vector<std::string> SplitNul(const std::string& Data)
{
    std::vector<std::string> Items;
    size_t Start = 0;
    while (Start < Data.size()) {
        const size_t End = Data.find('\0', Start);
        if (End == std::string::npos) {
            Items.push_back(Data.substr(Start)); // a process may overwrite its terminator
            break;
        }
        Items.push_back(Data.substr(Start, End - Start));
        Start = End + 1;
    }
    return Items;
}

std::string ReadLink(const std::string& Path)
{
    std::error_code Ec;
    std::string Target = fs::read_symlink(Path, Ec).string();
    if (Ec)
        return {};
    constexpr std::string_view Deleted = " (deleted)";
    if (Target.size() > Deleted.size() && Target.ends_with(Deleted))
        Target.resize(Target.size() - Deleted.size());
    return Target;
}

bool IsWineLoader(std::string_view Arg)
{
    const std::string Name = LowerCase(ProcessBaseName(Arg));
    return Name.find("wine") != std::string::npos || Name.find("preloader") != std::string::npos;
}

bool LooksLikeWindowsPath(std::string_view Path)
{
    return (Path.size() >= 2 && Path[1] == ':' && std::isalpha(static_cast<unsigned char>(Path[0]))) ||
           Path.find('\\') != std::string_view::npos;
}

// What one process runs, as far as /proc tells.
struct TProcessView {
    std::vector<std::string> Arguments; // from the image on, for Wine processes
    std::string Image;                  // the image as the process names it (a Windows path for Wine)
    bool IsWine = false;
};

std::optional<TProcessView> ViewProcess(int32_t ProcessId)
{
    const auto Raw = ReadProcFile(ProcessId, "cmdline");
    if (!Raw || Raw->empty())
        return std::nullopt; // gone, or a kernel thread
    TProcessView View;
    View.Arguments = SplitNul(*Raw);
    // A Windows image stands first, or right after the Wine loader that runs it. Any other
    // process that merely has an argument ending in ".exe" (an editor, a copy) is native.
    size_t Image = std::string::npos;
    if (EndsText(".exe", View.Arguments[0]))
        Image = 0;
    else if (IsWineLoader(View.Arguments[0]))
        for (size_t I = 1; I < View.Arguments.size() && Image == std::string::npos; ++I)
            if (EndsText(".exe", View.Arguments[I]))
                Image = I;
    if (Image != std::string::npos) {
        View.IsWine = true;
        View.Arguments.erase(View.Arguments.begin(), View.Arguments.begin() + static_cast<ptrdiff_t>(Image));
        View.Image = View.Arguments[0];
    } else {
        View.Image = ReadLink("/proc/" + std::to_string(ProcessId) + "/exe");
        if (View.Image.empty())
            View.Image = View.Arguments[0]; // another user's process: its own word for itself
    }
    return View;
}

std::string EnvironmentValue(const std::string& Environ, std::string_view Key)
{
    for (const auto& Item : SplitNul(Environ))
        if (Item.size() > Key.size() && Item.compare(0, Key.size(), Key) == 0 && Item[Key.size()] == '=')
            return Item.substr(Key.size() + 1);
    return {};
}

std::string OwnEnvironment(const char* Key)
{
    const char* V = std::getenv(Key);
    return V ? V : "";
}

// The Wine prefix a process runs in: its WINEPREFIX, else its home's ".wine".
std::string PrefixOfProcess(int32_t ProcessId)
{
    const auto Environ = ReadProcFile(ProcessId, "environ");
    std::string Prefix = Environ ? EnvironmentValue(*Environ, "WINEPREFIX") : std::string();
    if (!Prefix.empty())
        return Prefix;
    std::string Home = Environ ? EnvironmentValue(*Environ, "HOME") : std::string();
    if (Home.empty())
        Home = OwnEnvironment("HOME");
    return Home.empty() ? std::string() : Home + "/.wine";
}

std::string FullPathOf(int32_t ProcessId, const TProcessView& View)
{
    if (!View.IsWine)
        return View.Image;
    if (View.Image.starts_with('/'))
        return View.Image; // Wine was handed a path of this file system
    if (LooksLikeWindowsPath(View.Image))
        return TranslateWindowsPath(View.Image, PrefixOfProcess(ProcessId));
    // A bare name: relative to the process's working folder.
    const std::string Cwd = ReadLink("/proc/" + std::to_string(ProcessId) + "/cwd");
    std::error_code Ec;
    if (Cwd.empty() || !fs::exists(fs::path(Cwd) / View.Image, Ec))
        return {};
    return (fs::path(Cwd) / View.Image).string();
}

std::vector<int32_t> ProcessIds()
{
    std::vector<int32_t> Ids;
    std::error_code Ec;
    for (fs::directory_iterator It("/proc", Ec), End; !Ec && It != End; It.increment(Ec)) {
        const auto Id = ParseInt32(It->path().filename().string());
        if (Id && *Id > 0)
            Ids.push_back(*Id);
    }
    std::sort(Ids.begin(), Ids.end());
    return Ids;
}

// The entry of Folder whose name equals Name without regard to case; exact names win.
std::optional<fs::path> FindEntryIgnoringCase(const fs::path& Folder, const std::string& Name)
{
    std::error_code Ec;
    if (fs::exists(Folder / Name, Ec))
        return Folder / Name;
    for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec))
        if (SameText(It->path().filename().string(), Name))
            return It->path();
    return std::nullopt;
}

// A program this system runs itself (ELF or a script), as opposed to a Windows program.
bool IsNativeProgram(const std::string& Path)
{
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return false;
    char Head[4] = {};
    const ssize_t N = ::read(Fd, Head, sizeof Head);
    ::close(Fd);
    return (N == 4 && std::memcmp(Head,
                                  "\x7f"
                                  "ELF",
                                  4) == 0) ||
           (N >= 2 && Head[0] == '#' && Head[1] == '!');
}

} // namespace

std::vector<TProcessInfo> FindProcesses(std::string_view Name)
{
    std::vector<TProcessInfo> Result;
    const std::string Wanted = ProcessBaseName(Name);
    if (Wanted.empty())
        return Result;
    for (const int32_t Id : ProcessIds()) {
        const auto View = ViewProcess(Id);
        if (!View || !SameText(ProcessBaseName(View->Image), Wanted))
            continue;
        TProcessInfo Info;
        Info.Exists = true;
        Info.ProcessId = Id;
        Info.FullPath = FullPathOf(Id, *View);
        Result.push_back(std::move(Info));
    }
    return Result;
}

std::string ProcessExecutablePath(int32_t ProcessId)
{
    const auto View = ViewProcess(ProcessId);
    return View ? FullPathOf(ProcessId, *View) : std::string();
}

std::optional<std::vector<std::string>> ReadArgumentsOfProcess(int32_t ProcessId)
{
    auto View = ViewProcess(ProcessId);
    if (!View)
        return std::nullopt;
    return std::move(View->Arguments);
}

int32_t KillProcessByName(std::string_view NameOrPath)
{
    if (NameOrPath.empty())
        return 0;
    int32_t Count = 0;
    const int32_t Own = static_cast<int32_t>(::getpid());
    for (const int32_t Id : ProcessIds()) {
        if (Id == Own)
            continue;
        const auto View = ViewProcess(Id);
        if (!View)
            continue;
        const std::string FileName = fs::path(ReplaceAll(View->Image, "\\", "/")).filename().string();
        bool Match = SameText(FileName, NameOrPath) || SameText(View->Image, NameOrPath);
        if (!Match && View->IsWine)
            Match = SameText(FullPathOf(Id, *View), NameOrPath);
        if (Match && ::kill(Id, SIGKILL) == 0)
            ++Count;
    }
    return Count;
}

bool TerminateProcessById(int32_t ProcessId)
{
    return ProcessId > 0 && ::kill(ProcessId, SIGKILL) == 0;
}

bool ProcessExists(int32_t ProcessId)
{
    if (ProcessId <= 0)
        return false;
    // A process that has ended but is not yet collected by its parent is a zombie: gone.
    const auto Stat = ReadProcFile(ProcessId, "stat");
    if (!Stat)
        return false;
    const size_t Paren = Stat->rfind(')');
    return Paren != std::string::npos && Paren + 2 < Stat->size() && (*Stat)[Paren + 2] != 'Z' &&
           (*Stat)[Paren + 2] != 'X';
}

std::vector<int32_t> DescendantProcesses(int32_t ProcessId)
{
    if (ProcessId <= 0)
        return {};
    // One pass over /proc for the parent of every process, then the tree below ProcessId.
    std::multimap<int32_t, int32_t> Children;
    for (const int32_t Id : ProcessIds()) {
        const auto Stat = ReadProcFile(Id, "stat");
        // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        const size_t Paren = Stat ? Stat->rfind(')') : std::string::npos;
        if (Paren == std::string::npos || Paren + 4 >= Stat->size())
            continue;
        const size_t Start = Paren + 4;
        const size_t End = Stat->find(' ', Start);
        const auto Parent = ParseInt32(Stat->substr(Start, End == std::string::npos ? End : End - Start));
        if (Parent && *Parent > 0)
            Children.emplace(*Parent, Id);
    }
    std::vector<int32_t> Result;
    std::vector<int32_t> Open{ProcessId};
    while (!Open.empty()) {
        const int32_t Parent = Open.back();
        Open.pop_back();
        const auto [First, Last] = Children.equal_range(Parent);
        for (auto It = First; It != Last; ++It)
            if (std::find(Result.begin(), Result.end(), It->second) == Result.end() &&
                It->second != ProcessId) {
                Result.push_back(It->second);
                Open.push_back(It->second);
            }
    }
    std::sort(Result.begin(), Result.end());
    return Result;
}

bool IsProcessElevated(int32_t ProcessId)
{
    if (ProcessId == OwnProcess)
        return ::geteuid() == 0;
    // An ended process not yet collected (a zombie) still shows its user: it is gone all the same.
    const auto Status = ProcessExists(ProcessId) ? ReadProcFile(ProcessId, "status") : std::nullopt;
    if (!Status)
        return false;
    for (const auto& Line : SplitLines(*Status)) {
        if (!Line.starts_with("Uid:"))
            continue;
        // "Uid:  real  effective  saved  filesystem"
        std::vector<std::string> Fields;
        for (auto& F : Split(ReplaceAll(Line.substr(4), "\t", " "), ' '))
            if (!F.empty())
                Fields.push_back(F);
        return Fields.size() >= 2 && Fields[1] == "0";
    }
    return false;
}

std::string FindProgram(const std::string& Program)
{
    if (Program.empty())
        return {};
    std::error_code Ec;
    if (Program.find('/') != std::string::npos)
        return fs::exists(Program, Ec) ? Program : std::string();
    for (const auto& Dir : Split(OwnEnvironment("PATH"), ':')) {
        const fs::path Candidate = fs::path(Dir.empty() ? "." : Dir) / Program;
        if (::access(Candidate.c_str(), X_OK) == 0 && !fs::is_directory(Candidate, Ec))
            return Candidate.string();
    }
    return {};
}

namespace {

// A word the shell takes literally: as it is when it holds nothing the shell interprets,
// otherwise in single quotes (a single quote itself written as '\'').
std::string ShellWord(const std::string& Word)
{
    const bool Plain = !Word.empty() && std::all_of(Word.begin(), Word.end(), [](char C) {
        return std::isalnum(static_cast<unsigned char>(C)) || std::strchr("@%+=:,./_-", C) != nullptr;
    });
    return Plain ? Word : "'" + ReplaceAll(Word, "'", "'\\''") + "'";
}

} // namespace

std::string ShellCommandText(const TStartOptions& Options)
{
    std::string Text;
    if (!Options.WorkingDirectory.empty())
        Text = "cd " + ShellWord(Options.WorkingDirectory) + " && ";
    for (const auto& [Key, Value] : Options.Environment)
        Text += Key + "=" + ShellWord(Value) + " ";
    Text += ShellWord(Options.Program);
    for (const auto& Argument : Options.Arguments)
        Text += " " + ShellWord(Argument);
    return Text;
}

int32_t StartProcess(const TStartOptions& Options, std::string* Error)
{
    const std::string Program = FindProgram(Options.Program);
    if (Program.empty()) {
        if (Error)
            *Error = "\"" + Options.Program + "\" was not found";
        return 0;
    }

    std::vector<std::string> Args;
    Args.push_back(Options.Program);
    Args.insert(Args.end(), Options.Arguments.begin(), Options.Arguments.end());
    std::vector<std::string> Env;
    for (char** E = environ; E && *E; ++E) {
        const std::string_view Item(*E);
        const bool Replaced =
            std::any_of(Options.Environment.begin(), Options.Environment.end(), [&](const auto& P) {
                return Item.size() > P.first.size() && Item.starts_with(P.first) &&
                       Item[P.first.size()] == '=';
            });
        if (!Replaced)
            Env.emplace_back(Item);
    }
    for (const auto& [Key, Value] : Options.Environment)
        Env.push_back(Key + "=" + Value);
    std::vector<char*> Argv, Envp;
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    for (auto& E : Env)
        Envp.push_back(E.data());
    Envp.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attr;
    posix_spawn_file_actions_init(&Actions);
    posix_spawnattr_init(&Attr);
    if (!Options.WorkingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&Actions, Options.WorkingDirectory.c_str());
    // Its own session (the game is not ended with a terminal of ours) and a clean signal state.
    sigset_t Empty, Defaults;
    sigemptyset(&Empty);
    sigemptyset(&Defaults);
    sigaddset(&Defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&Attr, &Empty);
    posix_spawnattr_setsigdefault(&Attr, &Defaults);
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t Pid = 0;
    const int Failure = posix_spawn(&Pid, Program.c_str(), &Actions, &Attr, Argv.data(), Envp.data());
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attr);
    if (Failure != 0) {
        if (Error)
            *Error = Program + ": " + std::strerror(Failure);
        return 0;
    }
    // Nobody waits for the program; collect its exit so that it leaves no zombie behind.
    std::thread([Pid] {
        int Status = 0;
        while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return static_cast<int32_t>(Pid);
}

std::string TranslateWindowsPath(std::string_view WindowsPath, const std::string& Prefix)
{
    std::error_code Ec;
    if (Prefix.empty() || !fs::is_directory(Prefix, Ec))
        return {};
    if (WindowsPath.size() < 2 || WindowsPath[1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(WindowsPath[0])))
        return {};
    const std::string Drive = LowerCase(WindowsPath.substr(0, 2));
    fs::path Root = fs::path(Prefix) / "dosdevices" / Drive;
    if (!fs::exists(Root, Ec)) {
        if (Drive != "c:")
            return {};
        Root = fs::path(Prefix) / "drive_c"; // a prefix whose drive links were never made
    }
    Root = fs::weakly_canonical(Root, Ec);
    if (Ec || !fs::is_directory(Root, Ec))
        return {};
    fs::path Current = Root;
    for (const auto& Part : Split(ReplaceAll(WindowsPath.substr(2), "/", "\\"), '\\')) {
        if (Part.empty() || Part == ".")
            continue;
        if (Part == "..") {
            if (Current != Root) // Windows never climbs above a drive's root
                Current = Current.parent_path();
            continue;
        }
        const auto Entry = FindEntryIgnoringCase(Current, Part);
        if (!Entry)
            return {};
        Current = *Entry;
    }
    return Current.string();
}

std::string WinePrefixOfPath(const std::string& Path)
{
    std::error_code Ec;
    const fs::path Full = fs::weakly_canonical(fs::absolute(Path, Ec), Ec);
    if (Ec)
        return {};
    for (fs::path P = Full; P.has_relative_path(); P = P.parent_path())
        if (P.filename() == "drive_c" && P != Full)
            return P.parent_path().string();
    return {};
}

TStartOptions WindowsProgramCommand(const std::string& Executable, const std::vector<std::string>& Arguments,
                                    const std::string& WorkingDirectory, const std::string& Launcher)
{
    TStartOptions Options;
    Options.WorkingDirectory = WorkingDirectory;
    if (IsNativeProgram(Executable)) {
        Options.Program = Executable;
        Options.Arguments = Arguments;
        return Options;
    }
    Options.Program = Launcher.empty() ? "wine" : Launcher;
    Options.Arguments.push_back(Executable);
    Options.Arguments.insert(Options.Arguments.end(), Arguments.begin(), Arguments.end());
    const std::string Prefix = WinePrefixOfPath(Executable);
    if (!Prefix.empty())
        Options.Environment.emplace_back("WINEPREFIX", Prefix);
    return Options;
}

int32_t StartWindowsProgram(const std::string& Executable, const std::vector<std::string>& Arguments,
                            const std::string& WorkingDirectory, const std::string& Launcher,
                            std::string* Error)
{
    return StartProcess(WindowsProgramCommand(Executable, Arguments, WorkingDirectory, Launcher), Error);
}

} // namespace Halix
