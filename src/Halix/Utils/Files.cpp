#include "Halix/Utils/Files.h"

#include "Halix/Utils/Strings.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <openssl/evp.h>

namespace Halix {

namespace fs = std::filesystem;

std::optional<std::string> ReadFileBytes(const fs::path& FileName)
{
    // A folder opens like a file here and reports a size no allocation survives.
    std::error_code Error;
    if (!fs::is_regular_file(FileName, Error))
        return std::nullopt;
    std::ifstream In(FileName, std::ios::binary);
    if (!In)
        return std::nullopt;
    std::string Data;
    In.seekg(0, std::ios::end);
    const auto Size = In.tellg();
    if (Size > 0) {
        Data.resize(static_cast<size_t>(Size));
        In.seekg(0);
        In.read(Data.data(), Size);
        Data.resize(static_cast<size_t>(In.gcount()));
    }
    if (In.bad())
        return std::nullopt;
    return Data;
}

std::optional<std::string> ReadTextFile(const fs::path& FileName)
{
    auto Bytes = ReadFileBytes(FileName);
    if (!Bytes)
        return std::nullopt;
    return DecodeTextBytes(*Bytes);
}

std::string IncludeTrailingSeparator(std::string_view Folder)
{
    std::string R(Folder);
    if (R.empty() || R.back() != static_cast<char>(fs::path::preferred_separator))
        R += static_cast<char>(fs::path::preferred_separator);
    return R;
}

bool FileExists(const fs::path& FileName)
{
    std::error_code Error;
    return !FileName.empty() && fs::exists(FileName, Error);
}

namespace {

std::string HexOf(const unsigned char* Digest, unsigned int Length)
{
    static const char Hex[] = "0123456789abcdef";
    std::string Result;
    for (unsigned int I = 0; I < Length; ++I) {
        Result += Hex[Digest[I] >> 4];
        Result += Hex[Digest[I] & 15];
    }
    return Result;
}

// Lower-case hex digest of a file's bytes by the given algorithm; empty when it cannot be read.
std::string FileDigest(const std::filesystem::path& FileName, const EVP_MD* Algorithm)
{
    std::unique_ptr<FILE, decltype(&fclose)> File(fopen(FileName.c_str(), "rb"), &fclose);
    if (!File)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!Context || EVP_DigestInit_ex(Context.get(), Algorithm, nullptr) != 1)
        return {};
    char Buffer[65536];
    size_t Read;
    while ((Read = fread(Buffer, 1, sizeof(Buffer), File.get())) > 0)
        if (EVP_DigestUpdate(Context.get(), Buffer, Read) != 1)
            return {};
    if (ferror(File.get()))
        return {};
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Length = 0;
    if (EVP_DigestFinal_ex(Context.get(), Digest, &Length) != 1)
        return {};
    return HexOf(Digest, Length);
}

} // namespace

std::string BytesMD5(std::string_view Bytes)
{
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Length = 0;
    if (EVP_Digest(Bytes.data(), Bytes.size(), Digest, &Length, EVP_md5(), nullptr) != 1)
        return {};
    return HexOf(Digest, Length);
}

std::string FileMD5(const std::filesystem::path& FileName)
{
    return FileDigest(FileName, EVP_md5());
}

std::string FileSHA256(const std::filesystem::path& FileName)
{
    return FileDigest(FileName, EVP_sha256());
}

int64_t FileSize(const std::filesystem::path& FileName)
{
    std::error_code Error;
    const auto Size = std::filesystem::file_size(FileName, Error);
    return Error ? -1 : int64_t(Size);
}

bool ForceDirectories(const std::filesystem::path& Folder)
{
    std::error_code Error;
    std::filesystem::create_directories(Folder, Error);
    return std::filesystem::is_directory(Folder, Error);
}

void DeleteQuietly(const std::filesystem::path& Path)
{
    std::error_code Error;
    std::filesystem::remove_all(Path, Error);
}

} // namespace Halix
