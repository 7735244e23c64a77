#pragma once
// Helpers shared by every test executable.
#include <filesystem>
#include <string>

namespace TestSupport {

// A fresh folder below the system's temporary folder, removed when the object dies.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::string& Name) const { return FPath / Name; }

private:
    std::filesystem::path FPath;
};

std::filesystem::path FixturePath(const std::string& Relative);
std::string ReadAll(const std::filesystem::path& File);
void WriteAll(const std::filesystem::path& File, const std::string& Bytes);

} // namespace TestSupport
