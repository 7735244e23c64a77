#pragma once
// Where Windows programs live on this system: the Wine prefixes of a user and the drives of
// each, as folders of this file system.
#include <filesystem>
#include <string>
#include <vector>

namespace Halix {

// Wine prefixes below Home: ".wine", "Games/*", Bottles' bottles (also the Flatpak ones), and
// $WINEPREFIX first. Only folders holding "drive_c" count; each once, in that order (the folders
// of one parent sorted by name).
std::vector<std::string> WinePrefixesOf(const std::string& Home);
// The drives of a prefix: "drive_c", then the targets of "dosdevices/<letter>:" in letter order,
// resolved, existing folders only and each once.
std::vector<std::filesystem::path> DrivesOf(const std::filesystem::path& Prefix);

} // namespace Halix
