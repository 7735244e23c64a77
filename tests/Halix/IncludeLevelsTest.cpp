// Every unit of src/ has a level in docs/ARCHITECTURE.md ("## Levels"), and a unit includes only
// units of its own level or below. The build does not stop a low unit from including a high one
// (halix could include Qorva/ and still link); this test does.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path SourceDir = fs::path(QUILLANE_SOURCE_DIR) / "src";

// "Halix/Utils/Processes" for src/Halix/Utils/Processes_linux.cpp and Processes.h.
std::string UnitOf(const fs::path& Relative)
{
    std::string Name = Relative.generic_string();
    Name = Name.substr(0, Name.rfind('.'));
    for (const char* Suffix : {"_linux", "_win"})
        if (Name.size() > std::string(Suffix).size() && Name.ends_with(Suffix))
            Name.resize(Name.size() - std::string(Suffix).size());
    return Name;
}

// The rows of the level table: "| 2 | `Qorva/Classes/*`, `Qorva/Global` |". A name ending in
// "/*" stands for every unit of that folder that has no row of its own.
std::map<std::string, int> ReadLevels()
{
    std::ifstream In(fs::path(QUILLANE_SOURCE_DIR) / "docs" / "ARCHITECTURE.md");
    std::map<std::string, int> Levels;
    std::string Line;
    bool InTable = false;
    const std::regex Row(R"(^\|\s*(\d+)\s*\|(.*)\|\s*$)");
    const std::regex Name("`([^`]+)`");
    while (std::getline(In, Line)) {
        if (Line.starts_with("## "))
            InTable = Line == "## Levels";
        std::smatch M;
        if (!InTable || !std::regex_match(Line, M, Row))
            continue;
        const int Level = std::stoi(M[1]);
        const std::string Units = M[2];
        for (std::sregex_iterator It(Units.begin(), Units.end(), Name), End; It != End; ++It)
            Levels[(*It)[1]] = Level;
    }
    return Levels;
}

int LevelOf(const std::map<std::string, int>& Levels, const std::string& Unit)
{
    if (auto It = Levels.find(Unit); It != Levels.end())
        return It->second;
    const std::string Folder = Unit.substr(0, Unit.rfind('/') + 1) + "*";
    if (auto It = Levels.find(Folder); It != Levels.end())
        return It->second;
    return -1;
}

} // namespace

TEST(IncludeLevels, EveryUnitHasALevelAndIncludesNothingAbove)
{
    const auto Levels = ReadLevels();
    ASSERT_FALSE(Levels.empty()) << "no \"## Levels\" table in docs/ARCHITECTURE.md";
    const std::regex Include(R"re(^\s*#\s*include\s+"([^"]+)\.h")re");
    std::vector<std::string> Problems;
    for (const auto& Entry : fs::recursive_directory_iterator(SourceDir)) {
        const auto Ext = Entry.path().extension();
        if (!Entry.is_regular_file() || (Ext != ".cpp" && Ext != ".h"))
            continue;
        const std::string Unit = UnitOf(fs::relative(Entry.path(), SourceDir));
        const int Level = LevelOf(Levels, Unit);
        if (Level < 0) {
            Problems.push_back(Unit + " has no level");
            continue;
        }
        std::ifstream In(Entry.path());
        std::string Line;
        while (std::getline(In, Line)) {
            std::smatch M;
            if (!std::regex_search(Line, M, Include))
                continue;
            const std::string Target = M[1];
            if (!fs::exists(SourceDir / (Target + ".h")))
                continue; // a header beside the build (generated) or outside src/
            const int TargetLevel = LevelOf(Levels, UnitOf(Target + ".h"));
            if (TargetLevel > Level)
                Problems.push_back(Unit + " (level " + std::to_string(Level) + ") includes " + Target +
                                   " (level " + std::to_string(TargetLevel) + ")");
        }
    }
    std::ostringstream Out;
    for (const auto& P : Problems)
        Out << "  " << P << "\n";
    EXPECT_TRUE(Problems.empty()) << Out.str();
}
