/*
 * Makes file writes and moves all-or-nothing and durable on Linux. WriteFileAtomically writes a
 * temporary beside the target, named after the process id and a per-process counter, then syncs it
 * and renames it over the target. RemoveStaleTemporaryFiles later deletes such temporaries whose
 * writing process no longer exists, reading the pid back out of the name with TemporaryWriter.
 * MoveFileNoReplace and ReplaceFileAtomically rename, then sync the destination folder so the new
 * directory entry survives a crash.
 */
#include "Halix/Utils/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Halix {

namespace fs = std::filesystem;

namespace {
// Reads errno when called, so it must run before anything else that can change errno; the result
// is What, a colon and the system's message.
std::string ErrorText(const char* What)
{
    return std::string(What) + ": " + std::strerror(errno);
}

bool WriteAll(int Fd, std::string_view Bytes)
{
    // write may take fewer bytes than asked; the loop resumes where the last call stopped, so 10
    // bytes written as 6 then 4 take two rounds.
    while (!Bytes.empty()) {
        const ssize_t N = ::write(Fd, Bytes.data(), Bytes.size());
        if (N < 0) {
            // A signal interrupting the call is retried rather than reported as a failure.
            if (errno == EINTR)
                continue;
            return false;
        }
        Bytes.remove_prefix(static_cast<size_t>(N));
    }
    return true;
}

// "<name>.tmp<pid>-<counter>": the pid tells whether the writer may still be at work.
std::string TemporaryName(const fs::path& FileName, uint64_t Counter)
{
    // For "a/b.json", pid 1234 and counter 7 this gives "a/b.json.tmp1234-7", in the target's own
    // folder, so the later rename stays on one file system.
    return FileName.string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(Counter);
}

// The writer's pid when Name is "<Base>.tmp<pid>-<counter>", else 0.
pid_t TemporaryWriter(std::string_view Name, std::string_view Base)
{
    // Only temporaries of this one target match: "b.json.tmp12-3" against Base "b.json" gives 12.
    const std::string Prefix = std::string(Base) + ".tmp";
    if (Name.substr(0, Prefix.size()) != Prefix)
        return 0;
    Name.remove_prefix(Prefix.size());
    const size_t Dash = Name.find('-');
    if (Dash == std::string_view::npos)
        return 0;
    const std::string_view Pid = Name.substr(0, Dash), Counter = Name.substr(Dash + 1);
    auto Digits = [](std::string_view S) {
        return !S.empty() && S.size() <= 20 && S.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // Both parts must be all digits; at most 9 pid digits keep the value inside pid_t.
    if (!Digits(Pid) || !Digits(Counter) || Pid.size() > 9)
        return 0;
    return static_cast<pid_t>(std::stol(std::string(Pid)));
}
} // namespace

bool WriteFileAtomically(const fs::path& FileName, std::string_view Bytes)
{
    // Shared by all threads; the atomic increment gives each call in this process its own
    // temporary, so concurrent writers of one target never share a file.
    static std::atomic<uint64_t> Counter{0};
    const fs::path Temp = TemporaryName(FileName, Counter++);
    const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0)
        return false;
    // Syncing before the rename means the name never points at data that is not yet on disk, so a
    // crash leaves the old or the new content.
    bool Ok = WriteAll(Fd, Bytes) && ::fsync(Fd) == 0;
    // close runs even after a failed write, and a close error also counts as failure.
    Ok = ::close(Fd) == 0 && Ok;
    if (Ok)
        Ok = ::rename(Temp.c_str(), FileName.c_str()) == 0;
    // On any failure the temporary is removed so no partial file stays beside the target.
    if (!Ok)
        ::unlink(Temp.c_str());
    return Ok;
}

bool AppendToFile(const fs::path& FileName, std::string_view Bytes)
{
    // O_APPEND places each write at the file's current end; a missing file is created.
    const int Fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (Fd < 0)
        return false;
    const bool Ok = WriteAll(Fd, Bytes);
    return ::close(Fd) == 0 && Ok;
}

size_t RemoveStaleTemporaryFiles(const fs::path& FileName)
{
    const std::string Base = FileName.filename().string();
    if (Base.empty())
        return 0;
    // A bare file name lives in the current directory.
    const fs::path Folder = FileName.has_parent_path() ? FileName.parent_path() : fs::path(".");
    size_t Removed = 0;
    std::error_code Error;
    // An error opening or advancing the iterator ends the scan quietly with the count so far.
    for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error)) {
        // kill with signal 0 only checks that the process exists; only ESRCH, no such process,
        // marks a temporary as abandoned.
        const pid_t Writer = TemporaryWriter(It->path().filename().string(), Base);
        // Our own pid may be writing right now on another thread; a pid that answers (or that
        // belongs to another user: EPERM) may be a writer at work.
        if (Writer <= 0 || Writer == ::getpid() || ::kill(Writer, 0) == 0 || errno != ESRCH)
            continue;
        std::error_code Ignored;
        // Only regular files are deleted; a failed removal is just not counted.
        if (It->is_regular_file(Ignored) && fs::remove(It->path(), Ignored))
            ++Removed;
    }
    return Removed;
}

namespace {
void SyncFolderOf(const std::filesystem::path& File)
{
    auto Folder = File.parent_path();
    if (Folder.empty())
        Folder = ".";
    // Syncing the directory makes the rename itself durable; a failure here is ignored because the
    // move already happened.
    const int Dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir >= 0) {
        ::fsync(Dir);
        ::close(Dir);
    }
}
} // namespace

bool MoveFileNoReplace(const std::filesystem::path& From, const std::filesystem::path& To, std::string* Error)
{
    // With RENAME_NOREPLACE the kernel fails with EEXIST when To exists, in the same step as the
    // rename.
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) != 0) {
        // EINVAL and ENOSYS mean the flag is not supported; every other error, EEXIST included, is
        // final.
        if (errno != EINVAL && errno != ENOSYS) {
            if (Error)
                *Error = ErrorText("rename");
            return false;
        }
        // A file system without the flag: a hard link fails just as atomically when To exists.
        if (::link(From.c_str(), To.c_str()) == 0) {
            ::unlink(From.c_str());
        } else if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
            if (Error)
                *Error = ErrorText("link");
            return false;
        } else {
            // Neither (a FAT volume): a check and a rename, which another process could race.
            struct stat Existing {};
            // lstat tests the name itself, so even a dangling symbolic link at To counts as
            // existing.
            if (::lstat(To.c_str(), &Existing) == 0) {
                if (Error)
                    *Error = "rename: File exists";
                return false;
            }
            if (::rename(From.c_str(), To.c_str()) != 0) {
                if (Error)
                    *Error = ErrorText("rename");
                return false;
            }
        }
    }
    SyncFolderOf(To);
    return true;
}

bool ReplaceFileAtomically(const std::filesystem::path& From, const std::filesystem::path& To,
                           std::string* Error)
{
    // Unlike MoveFileNoReplace, an existing To is replaced.
    if (::rename(From.c_str(), To.c_str()) != 0) {
        if (Error)
            *Error = ErrorText("rename");
        return false;
    }
    SyncFolderOf(To);
    return true;
}

} // namespace Halix
