#include "Halix/Utils/RandomAccessFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Halix {

namespace {
int Fd(intptr_t Handle)
{
    return static_cast<int>(Handle);
}
std::string ErrorText(const char* What)
{
    return std::string(What) + ": " + std::strerror(errno);
}
} // namespace

TRandomAccessFile::~TRandomAccessFile()
{
    Close();
}

bool TRandomAccessFile::Open(const std::filesystem::path& FileName, TMode Mode)
{
    Close();
    int Flags = O_CLOEXEC;
    switch (Mode) {
    case TMode::Read:
        Flags |= O_RDONLY;
        break;
    case TMode::ReadWrite:
        Flags |= O_RDWR;
        break;
    case TMode::Create:
        Flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    const int H = ::open(FileName.c_str(), Flags, 0644);
    if (H < 0) {
        FLastError = ErrorText("open");
        return false;
    }
    struct stat St {};
    if (::fstat(H, &St) == 0 && S_ISDIR(St.st_mode)) {
        ::close(H);
        FLastError = "open: is a directory";
        return false;
    }
    FHandle = H;
    return true;
}

void TRandomAccessFile::Close()
{
    if (FHandle >= 0)
        ::close(Fd(FHandle));
    FHandle = -1;
}

int64_t TRandomAccessFile::Size() const
{
    struct stat St {};
    if (FHandle < 0 || ::fstat(Fd(FHandle), &St) != 0) {
        FLastError = ErrorText("fstat");
        return -1;
    }
    return static_cast<int64_t>(St.st_size);
}

bool TRandomAccessFile::ReadAt(int64_t Offset, void* Buffer, size_t Length) const
{
    if (FHandle < 0 || Offset < 0)
        return false;
    auto* P = static_cast<char*>(Buffer);
    while (Length > 0) {
        const ssize_t N = ::pread(Fd(FHandle), P, Length, static_cast<off_t>(Offset));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            FLastError = N == 0 ? std::string("read past the end of the file") : ErrorText("pread");
            return false;
        }
        P += N;
        Offset += N;
        Length -= static_cast<size_t>(N);
    }
    return true;
}

bool TRandomAccessFile::WriteAt(int64_t Offset, std::string_view Bytes)
{
    if (FHandle < 0 || Offset < 0)
        return false;
    while (!Bytes.empty()) {
        const ssize_t N = ::pwrite(Fd(FHandle), Bytes.data(), Bytes.size(), static_cast<off_t>(Offset));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            FLastError = ErrorText("pwrite");
            return false;
        }
        Bytes.remove_prefix(static_cast<size_t>(N));
        Offset += N;
    }
    return true;
}

bool TRandomAccessFile::Truncate(int64_t Size)
{
    if (FHandle < 0 || ::ftruncate(Fd(FHandle), static_cast<off_t>(Size)) != 0) {
        FLastError = ErrorText("ftruncate");
        return false;
    }
    return true;
}

bool TRandomAccessFile::Sync()
{
    if (FHandle < 0 || ::fdatasync(Fd(FHandle)) != 0) {
        FLastError = ErrorText("fdatasync");
        return false;
    }
    return true;
}

} // namespace Halix
