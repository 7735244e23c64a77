#pragma once
// A file path in a private folder made once per fuzzing process. Every edit of the settings
// files is written atomically with an fsync: on a memory file system that costs nothing, and
// the fuzzer runs a hundred times faster.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string FuzzTempFile(const std::string& Prefix, const std::string& Name)
{
    std::string Template =
        (std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/") + Prefix + "-XXXXXX";
    const char* Dir = ::mkdtemp(Template.data());
    if (!Dir)
        std::abort();
    return std::string(Dir) + "/" + Name;
}
