// What the League client sends: any text as an event-socket message, and any bytes as its
// lockfile. Never crashes, never throws.
#include "FuzzTempFile.h"
#include "Qorva/LoLAPI/LCUInfo.h"
#include "Qorva/LoLAPI/MessageHook.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Registered = [] {
        Qorva::TLoLMessageHook::RegisterCallback(
            "OnJsonApiEvent", [](const Halix::TJson& Event) { (void)Halix::JsonStr(Event, "uri"); });
        return true;
    }();
    (void)Registered;
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    Qorva::TLoLMessageHook::HandleMessage(Qorva::TLoLMessageHook::Generation(), Text);
    Qorva::TLCUInfo Info;
    Qorva::ParseLCUCommandLine(Text, Info);
    static const std::string Lockfile = FuzzTempFile("lcu", "lockfile");
    std::ofstream(Lockfile, std::ios::binary | std::ios::trunc)
        .write(Text.data(), static_cast<std::streamsize>(Size));
    Qorva::ReadLCULockfile(std::filesystem::path(Lockfile).parent_path().string(), Info);
    return 0;
}
