/*
 * Finds Wine prefixes by probing fixed folders below a home folder and the WINEPREFIX variable,
 * and lists a prefix's drives from "drive_c" and its "dosdevices" entries. Each function collects
 * candidates through a local Add lambda that drops non-folders and duplicates, so the order of the
 * Add calls is the order of the result. File system errors are absorbed through error codes: a
 * folder that cannot be read adds nothing.
 */
#include "Halix/Utils/WinePrefixes.h"

#include <algorithm>
#include <cstdlib>

namespace Halix {

namespace fs = std::filesystem;

namespace {

// False also when P cannot be examined, so an unreadable path counts as not a folder.
bool IsFolder(const fs::path& P)
{
    std::error_code Ec;
    return fs::is_directory(P, Ec);
}

// The entries of Folder sorted by name; none when it cannot be read.
std::vector<fs::path> SortedEntries(const fs::path& Folder)
{
    std::vector<fs::path> Found;
    std::error_code Ec;
    // The error code form stops the loop at the first error instead of throwing; the entries found
    // so far are kept.
    for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec))
        Found.push_back(It->path());
    std::sort(Found.begin(), Found.end());
    return Found;
}

} // namespace

std::vector<std::string> WinePrefixesOf(const std::string& Home)
{
    std::vector<std::string> Prefixes;
    const auto Add = [&](const fs::path& P) {
        if (IsFolder(P / "drive_c") &&
            std::find(Prefixes.begin(), Prefixes.end(), P.string()) == Prefixes.end())
            Prefixes.push_back(P.string());
    };
    // WINEPREFIX is tried even when Home is empty, and it is tried first, so it comes first in the
    // result.
    if (const char* Own = std::getenv("WINEPREFIX"))
        Add(Own);
    if (Home.empty())
        return Prefixes;
    const fs::path H(Home);
    Add(H / ".wine");
    for (const fs::path& Parent : {H / "Games", H / ".local/share/bottles/bottles",
                                   H / ".var/app/com.usebottles.bottles/data/bottles/bottles"})
        for (const auto& P : SortedEntries(Parent))
            Add(P);
    return Prefixes;
}

std::vector<fs::path> DrivesOf(const fs::path& Prefix)
{
    std::vector<fs::path> Drives;
    const auto Add = [&](const fs::path& P) {
        std::error_code Ec;
        // Resolving links makes "dosdevices/c:" that points at drive_c compare equal to drive_c,
        // so the duplicate check drops it.
        const fs::path Real = fs::weakly_canonical(P, Ec);
        if (!Ec && IsFolder(Real) && std::find(Drives.begin(), Drives.end(), Real) == Drives.end())
            Drives.push_back(Real);
    };
    Add(Prefix / "drive_c");
    for (const auto& Link : SortedEntries(Prefix / "dosdevices")) {
        const std::string Name = Link.filename().string();
        // Only two-character names ending in ':' count, so an entry such as "d::" (three
        // characters) is skipped.
        if (Name.size() == 2 && Name[1] == ':')
            Add(Link);
    }
    return Drives;
}

} // namespace Halix
