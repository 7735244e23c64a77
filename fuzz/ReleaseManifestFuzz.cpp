// Any bytes as a release manifest: parsing never crashes, loops or allocates past what the data
// can describe, and every package line it accepts splits back into its version, path and size.
#include "Qorva/Utils/ReleaseManifest.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using Qorva::TReleaseManifest;
    try {
        const TReleaseManifest Manifest(std::string_view(reinterpret_cast<const char*>(Data), Size));
        Check(Manifest.Files().size() <= Manifest.FileEntries().size());
        const auto Lines = Manifest.ToPackageManifest("lol_game_client");
        Check(Lines.size() == Manifest.Files().size());
        for (size_t I = 0; I < Lines.size(); ++I) {
            const std::string& Line = Lines[I];
            const auto& File = Manifest.Files()[I];
            Check(File.Path.size() <= TReleaseManifest::MaxPathLength);
            // The patcher's reading of a line: path between "/files/" and ".compressed,", the
            // version between "/releases/" and "/files/", the size the fourth field.
            const size_t Files = Line.find("/files/");
            const size_t End = Line.find(".compressed,", Files);
            Check(Files != std::string::npos && End != std::string::npos);
            Check(Line.substr(Files + 7, End - Files - 7) == File.Path);
            Check(Line.substr(End) == ".compressed,BIN_0x,0," + std::to_string(File.Entry.Size) + ",0");
            const size_t Releases = Line.find("/releases/");
            const auto Version =
                TReleaseManifest::ReleaseNumber(Line.substr(Releases + 10, Files - Releases - 10));
            Check(Version && *Version == File.Entry.Version);
            // No part of a path can lead out of the folder it is written to.
            for (size_t Start = 0; Start <= File.Path.size();) {
                const size_t Slash = std::min(File.Path.find('/', Start), File.Path.size());
                const std::string_view Part = std::string_view(File.Path).substr(Start, Slash - Start);
                Check(!Part.empty() && Part != "." && Part != ".." &&
                      Part.find('\\') == std::string_view::npos);
                Start = Slash + 1;
            }
        }
    } catch (const Qorva::EReleaseManifestError&) {
    }
    return 0;
}
