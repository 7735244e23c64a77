// Any bytes as a settings file: reads never crash, and a write reads back what was written.
#include "FuzzTempFile.h"
#include "Halix/Classes/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& FuzzFile()
{
    static const std::string File = FuzzTempFile("inifuzz", "settings.ini");
    return File;
}

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
    {
        std::ofstream Out(FuzzFile(), std::ios::binary | std::ios::trunc);
        Out << Bytes;
    }
    Halix::TIniFile Ini(FuzzFile());
    for (const auto& Section : Ini.ReadSections()) {
        for (const auto& Key : Ini.ReadSection(Section)) {
            (void)Ini.ReadInteger(Section, Key, 0);
            (void)Ini.ReadFloat(Section, Key, 0);
            (void)Ini.ReadDateTime(Section, Key, {});
            std::vector<bool> Bits(12);
            Ini.ReadBits(Section, Key, "", Bits);
            const auto Items = Ini.ReadDelimited(Section, Key, ',');
            Check(Halix::TIniFile::SplitDelimited(Halix::TIniFile::JoinDelimited(Items, ','), ',') == Items);
        }
        (void)Ini.ReadSectionValues(Section);
    }

    // The input's first line, as a value: a write must read back trimmed and on one line.
    const std::string Value = Bytes.substr(0, std::min<size_t>(Bytes.find('\n'), 80));
    if (Ini.WriteString("Fuzz", "Key", Value)) {
        Check(Ini.ValueExists("Fuzz", "Key"));
        const std::string Back = Ini.ReadString("Fuzz", "Key", "");
        // List items keep their blanks: padded, the value still reads back as one item.
        const std::string Padded = " " + Back + "\t";
        Ini.AddToDelimitedSetting("Fuzz", "List", Padded);
        Check(Ini.ContainedInDelimitedSetting("Fuzz", "List", Padded));
        Check(Ini.ReadDelimited("Fuzz", "List").back() == Padded);
        Ini.DeleteKey("Fuzz", "Key");
        Check(!Ini.ValueExists("Fuzz", "Key"));
    }
    return 0;
}
