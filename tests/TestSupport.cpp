#include "TestSupport.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

TTempDir::TTempDir()
{
    std::random_device Rd;
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        auto Candidate = std::filesystem::temp_directory_path() / ("quillane-test-" + std::to_string(Rd()));
        if (std::filesystem::create_directory(Candidate)) {
            FPath = Candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TTempDir::~TTempDir()
{
    std::error_code Ec;
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, Ec);
    std::filesystem::remove_all(FPath, Ec);
}

std::filesystem::path FixturePath(const std::string& Relative)
{
    return std::filesystem::path(QUILLANE_FIXTURES_DIR) / Relative;
}

std::string ReadAll(const std::filesystem::path& File)
{
    std::ifstream In(File, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

void WriteAll(const std::filesystem::path& File, const std::string& Bytes)
{
    std::filesystem::create_directories(File.parent_path());
    std::ofstream Out(File, std::ios::binary | std::ios::trunc);
    Out << Bytes;
}

} // namespace TestSupport
