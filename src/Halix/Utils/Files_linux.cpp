#include "Halix/Utils/Files.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace Halix {

namespace fs = std::filesystem;

namespace {
bool WriteAll(int Fd, std::string_view Bytes)
{
    while (!Bytes.empty()) {
        const ssize_t N = ::write(Fd, Bytes.data(), Bytes.size());
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Bytes.remove_prefix(static_cast<size_t>(N));
    }
    return true;
}
} // namespace

bool WriteFileAtomically(const fs::path& FileName, std::string_view Bytes)
{
    static std::atomic<uint64_t> Counter{0};
    fs::path Temp = FileName;
    Temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(Counter++);
    const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0)
        return false;
    bool Ok = WriteAll(Fd, Bytes) && ::fsync(Fd) == 0;
    Ok = ::close(Fd) == 0 && Ok;
    if (Ok)
        Ok = ::rename(Temp.c_str(), FileName.c_str()) == 0;
    if (!Ok)
        ::unlink(Temp.c_str());
    return Ok;
}

bool AppendToFile(const fs::path& FileName, std::string_view Bytes)
{
    const int Fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (Fd < 0)
        return false;
    const bool Ok = WriteAll(Fd, Bytes);
    return ::close(Fd) == 0 && Ok;
}

} // namespace Halix
