#include "Halix/Utils/FileStamp.h"

#include <sys/stat.h>

namespace Halix {

TFileStamp FileStampOf(const std::filesystem::path& FileName)
{
    struct stat St {};
    if (::stat(FileName.c_str(), &St) != 0)
        return {};
    TFileStamp R;
    R.Exists = true;
    R.Size = static_cast<uint64_t>(St.st_size);
    R.ModifiedNs = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    R.ChangedNs = static_cast<int64_t>(St.st_ctim.tv_sec) * 1000000000 + St.st_ctim.tv_nsec;
    R.Device = static_cast<uint64_t>(St.st_dev);
    R.Inode = static_cast<uint64_t>(St.st_ino);
    return R;
}

} // namespace Halix
