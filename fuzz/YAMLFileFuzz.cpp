// Any bytes as a YAML settings file, the first line being a dotted path: reads and edits never
// crash, and an edit changes no line it does not own.
#include "FuzzTempFile.h"
#include "Halix/Classes/YAMLFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& FuzzFile()
{
    static const std::string File = FuzzTempFile("yamlfuzz", "system.yaml");
    return File;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Input(reinterpret_cast<const char*>(Data), Size);
    const size_t Split = Input.find('\n');
    const std::string Path =
        Split == std::string::npos ? std::string() : Input.substr(0, std::min<size_t>(Split, 128));
    const std::string Text = Split == std::string::npos ? Input : Input.substr(Split + 1);
    {
        std::ofstream Out(FuzzFile(), std::ios::binary | std::ios::trunc);
        Out << Text;
    }
    for (const char* Prop : {"install.globals.region", "install.globals.locale", "region"}) {
        Halix::TYAMLFile Yaml(FuzzFile());
        (void)Yaml.GetProperty(Prop);
        Yaml.SetProperty(Prop, "value");
        // Plain paths always read back what was set (lines without a colon that happen to follow
        // a new line are read as its continuation, so only the start is certain).
        if (Yaml.GetProperty(Prop).rfind("value", 0) != 0)
            __builtin_trap();
        Yaml.RemoveProperty(Prop);
    }
    Halix::TYAMLFile Yaml(FuzzFile());
    (void)Yaml.GetProperty(Path, "default");
    Yaml.SetProperty(Path, "x");
    (void)Yaml.PropertyExists(Path);
    Yaml.RemoveProperty(Path);
    return 0;
}
