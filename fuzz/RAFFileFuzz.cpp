// Any bytes as an archive pair: loading and reading every entry never crashes, never reads
// outside the files and never hands out more than the bound it is given. The input is a
// little-endian u16 index length, the index, then the data file.
#include "FuzzTempFile.h"
#include "Qorva/Replays/RAFFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

const std::string& IndexFile()
{
    static const std::string File = FuzzTempFile("raffuzz", "Archive_1.raf");
    return File;
}

void Write(const std::string& FileName, std::string_view Bytes)
{
    std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), std::streamsize(Bytes.size()));
}

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 2)
        return 0;
    const std::string_view Bytes(reinterpret_cast<const char*>(Data) + 2, Size - 2);
    const size_t IndexLength = std::min<size_t>(Data[0] | size_t(Data[1]) << 8, Bytes.size());
    Write(IndexFile(), Bytes.substr(0, IndexLength));
    Write(IndexFile() + ".dat", Bytes.substr(IndexLength));

    constexpr uint64_t Bound = 4 << 20;
    Qorva::TRAFFile Raf;
    try {
        Raf.LoadFromFile(IndexFile());
    } catch (const Qorva::ERAFError&) {
        return 0;
    }
    Check(Raf.PathList().size() == Raf.FileList().size());
    for (const auto& Entry : Raf.FileList()) {
        uint64_t Total = 0;
        try {
            const bool Found = Raf.GetFile(
                Raf.EntryPath(Entry), [&](std::string_view Block) { Total += Block.size(); }, Bound);
            Check(Found);
        } catch (const Qorva::ERAFError&) {
        }
        Check(Total <= Bound);
    }
    return 0;
}
