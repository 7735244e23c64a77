#include "Halix/Utils/Elevation.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/UserFolders.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Halix {

namespace {

std::atomic<bool> GElevationTried{false};
std::mutex GLauncherLock;
std::string GLauncher;

std::string FindOnPath(const std::string& Name)
{
    const char* Path = std::getenv("PATH");
    std::string List = Path ? Path : "/usr/local/bin:/usr/bin:/bin";
    size_t Start = 0;
    while (Start <= List.size()) {
        const size_t End = List.find(':', Start);
        const std::string Folder =
            List.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
        if (!Folder.empty()) {
            const std::string Candidate = Folder + "/" + Name;
            if (::access(Candidate.c_str(), X_OK) == 0)
                return Candidate;
        }
        if (End == std::string::npos)
            break;
        Start = End + 1;
    }
    return {};
}

} // namespace

bool IsElevated(int64_t ProcessId)
{
    if (ProcessId == -2)
        return ::geteuid() == 0;
    struct stat Info {};
    if (::stat(("/proc/" + std::to_string(ProcessId)).c_str(), &Info) != 0)
        return true;
    return Info.st_uid == 0;
}

void SetElevationLauncher(std::string Launcher)
{
    std::lock_guard Guard(GLauncherLock);
    GLauncher = std::move(Launcher);
}

void ResetElevationOnce()
{
    GElevationTried = false;
}

std::vector<std::string> ElevatedCommand(const std::string& Executable, const std::vector<std::string>& Args)
{
    // pkexec clears the environment; without these the restarted desktop program could not open
    // a window on the user's screen nor find the user's data folder and session.
    std::vector<std::string> Command{"env"};
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "HOME", "QT_QPA_PLATFORM", "LANG"})
        if (const char* Value = std::getenv(Name))
            Command.push_back(std::string(Name) + "=" + Value);
    Command.push_back(Executable);
    for (const auto& Arg : Args)
        Command.push_back(Arg);
    Command.emplace_back("--e");
    return Command;
}

bool AcquireElevation(const std::function<void()>& OnStarted, std::string* Error)
{
    auto Failed = [Error](std::string Why) {
        if (Error)
            *Error = std::move(Why);
        return false;
    };
    if (GElevationTried.exchange(true))
        return Failed("a restart with administrator rights was already tried");

    std::string Launcher;
    {
        std::lock_guard Guard(GLauncherLock);
        Launcher = GLauncher;
    }
    if (Launcher.empty())
        Launcher = FindOnPath("pkexec");
    if (Launcher.empty())
        return Failed("pkexec, which asks for the administrator password, is not installed");

    const auto& Own = CommandLineArgs();
    std::vector<std::string> Args(Own.size() > 1 ? Own.begin() + 1 : Own.end(), Own.end());
    std::vector<std::string> Command = ElevatedCommand(ExecutablePath(), Args);
    Command.insert(Command.begin(), Launcher);

    std::vector<char*> Argv;
    for (auto& Item : Command)
        Argv.push_back(Item.data());
    Argv.push_back(nullptr);

    // The copy outlives us: it is never waited for (pkexec stays its parent while it runs).
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSID);
    pid_t Child = 0;
    const int Result = posix_spawn(&Child, Launcher.c_str(), nullptr, &Attributes, Argv.data(), environ);
    posix_spawnattr_destroy(&Attributes);
    if (Result != 0)
        return Failed("starting " + Launcher + " failed (" + std::strerror(Result) + ")");
    if (OnStarted)
        std::thread(OnStarted).detach();
    return true;
}

bool IsDirectoryWritable(const std::string& Path)
{
    std::error_code Error;
    // A folder that does not exist yet will be created in its nearest existing parent, so that
    // is the one whose rights decide.
    std::filesystem::path Folder(Path);
    while (!Folder.empty() && !std::filesystem::is_directory(Folder, Error)) {
        if (!Folder.has_relative_path())
            return false;
        Folder = Folder.parent_path();
    }
    if (Folder.empty())
        return false;

    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    thread_local std::mt19937 Random{std::random_device{}()};
    std::uniform_int_distribution<int> Pick(0, 51);
    std::string Name = "test_";
    for (int I = 0; I < 4; ++I)
        Name += Letters[Pick(Random)];
    Name += ".tmp";

    const std::string FileName = (Folder / Name).string();
    const int Handle = ::open(FileName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (Handle < 0)
        return false;
    ::close(Handle);
    ::unlink(FileName.c_str());
    return true;
}

} // namespace Halix
