#include "Halix/Utils/Elevation.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>

namespace Halix {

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
