/*
 * Builds on disk a fake Wine prefix holding a game install in one of two layouts, with an
 * executable carrying a version resource, locale and settings files, and empty log folders.
 * MakeVersionedExecutable produces the executable bytes byte by byte into a zero-filled buffer.
 * The TGameTree constructor first sets FRoot and FGameExe for the chosen layout and then uses the
 * layout-dependent folder getters to write the shared config files. AddLog lets a test add log
 * files with a chosen age afterwards.
 */
#include "fakes/GameTree.h"

#include "Halix/Utils/Strings.h"
#include "TestSupport.h"

#include <chrono>

namespace Fakes {

namespace fs = std::filesystem;

namespace {

// Writes little-endian with no bounds check: Put16(B, 0, 0x14C) stores 0x4C and then 0x01, so At +
// 1 must lie inside B.
void Put16(std::string& B, size_t At, uint32_t V)
{
    B[At] = static_cast<char>(V & 0xFF);
    B[At + 1] = static_cast<char>((V >> 8) & 0xFF);
}

void Put32(std::string& B, size_t At, uint32_t V)
{
    // Low half first, so the whole 32-bit value ends up little-endian.
    Put16(B, At, V & 0xFFFF);
    Put16(B, At + 2, V >> 16);
}

std::vector<long> VersionParts(const std::string& S)
{
    std::vector<long> Parts;
    for (const auto& P : Halix::Split(S, '.'))
        Parts.push_back(Halix::StrToInt64Def(P, 0));
    return Parts;
}

} // namespace

std::string MakeVersionedExecutable(const Halix::TFileVersion& Version)
{
    // One section (".rsrc" at RVA 0x1000, file offset 0x200) holding the resource tree
    // type 16 -> name 1 -> language 1033 -> data, and the VS_VERSIONINFO block.
    constexpr size_t PE = 0x40, Coff = PE + 4, Optional = Coff + 20, OptionalSize = 224;
    constexpr size_t Sections = Optional + OptionalSize, Raw = 0x200, Rva = 0x1000;
    // Info 0x58 is where the three 0x18-byte directories plus the 16-byte data entry at 0x48 end.
    // InfoSize 92 is the 40 bytes before the fixed part plus the 52 bytes written as its length.
    constexpr size_t Info = 0x58, InfoSize = 92, SectionSize = 0x200;
    // Every field not written below stays zero.
    std::string B(Raw + SectionSize, '\0');
    B[0] = 'M';
    B[1] = 'Z';
    Put32(B, 0x3C, PE);
    B.replace(PE, 4, std::string("PE\0\0", 4));
    Put16(B, Coff, 0x14C); // i386
    Put16(B, Coff + 2, 1); // one section
    Put16(B, Coff + 16, OptionalSize);
    Put16(B, Coff + 18, 0x0102); // executable, 32-bit
    Put16(B, Optional, 0x10B);   // PE32
    Put32(B, Optional + 92, 16); // data directories
    // The third data-directory slot (8 bytes each) receives the section RVA and the size up to the
    // end of the info block, 0x58 + 92 = 0xB4.
    Put32(B, Optional + 96 + 2 * 8, Rva);
    Put32(B, Optional + 96 + 2 * 8 + 4, Info + InfoSize);
    B.replace(Sections, 5, ".rsrc");
    Put32(B, Sections + 8, SectionSize);
    Put32(B, Sections + 12, Rva);
    Put32(B, Sections + 16, SectionSize);
    Put32(B, Sections + 20, Raw);
    Put32(B, Sections + 36, 0x40000040);

    // Each directory is a 16-byte header whose id-entry count sits at +14, followed by one 8-byte
    // entry (id, target), so each takes 0x18 bytes.
    const auto Directory = [&](size_t At, uint32_t Id, uint32_t Data) {
        Put16(B, Raw + At + 14, 1); // one id entry
        Put32(B, Raw + At + 16, Id);
        Put32(B, Raw + At + 20, Data);
    };
    // The chain runs from offset 0x00 to 0x18 and then to 0x30; those two targets carry the high
    // bit that marks another directory, while the last points plainly at the data entry at 0x48.
    Directory(0x00, 16, 0x80000018);
    Directory(0x18, 1, 0x80000030);
    Directory(0x30, 1033, 0x48);
    // The data entry holds the info block's RVA (0x1000 + 0x58) and its 92-byte size.
    Put32(B, Raw + 0x48, Rva + Info);
    Put32(B, Raw + 0x4C, InfoSize);

    const size_t V = Raw + Info;
    Put16(B, V, InfoSize);
    Put16(B, V + 2, 52);
    const std::u16string Key = u"VS_VERSION_INFO";
    for (size_t I = 0; I < Key.size(); ++I)
        Put16(B, V + 6 + I * 2, Key[I]);
    const size_t Fixed = V + 40; // 6 + 32 bytes of key, padded to 4
    Put32(B, Fixed, 0xFEEF04BD);
    Put32(B, Fixed + 4, 0x00010000);
    Put32(B, Fixed + 8, (uint32_t(Version.Major) << 16) | Version.Minor);
    Put32(B, Fixed + 12, (uint32_t(Version.Release) << 16) | Version.Build);
    Put32(B, Fixed + 16, (uint32_t(Version.Major) << 16) | Version.Minor);
    Put32(B, Fixed + 20, (uint32_t(Version.Release) << 16) | Version.Build);
    return B;
}

// create_symlink throws if the link already exists, so Base / PrefixName must be a fresh location.
// The c: link is relative, pointing back to drive_c.
TGameTree::TGameTree(const fs::path& Base, TGameTreeOptions Options) : FOptions(std::move(Options))
{
    using TestSupport::WriteAll;
    FPrefix = Base / FOptions.PrefixName;
    fs::create_directories(FPrefix / "dosdevices");
    fs::create_directories(FPrefix / "drive_c");
    fs::create_symlink("../drive_c", FPrefix / "dosdevices" / "c:");
    const std::string Exe = MakeVersionedExecutable(FOptions.ExeVersion);
    const std::string Yaml =
        "install:\n  globals:\n    locale: \"en_GB\"\n    region: \"" + FOptions.Region + "\"\n";

    if (FOptions.Layout == TLayout::Publisher) {
        FRoot = FPrefix / "drive_c" / "Riot Games" / "League of Legends";
        const fs::path Game = FRoot / "RADS" / "solutions" / "lol_game_client_sln" / "releases";
        // Every release folder gets the same executable bytes; only the path chosen below matters.
        for (const auto& V : FOptions.GameVersionFolders) {
            fs::create_directories(Game / V / "deploy" / "DATA");
            WriteAll(Game / V / "deploy" / "League of Legends.exe", Exe);
        }
        // The newest release folder (by version, not by name) is the one the program must pick.
        std::string Newest;
        for (const auto& V : FOptions.GameVersionFolders)
            if (Newest.empty() || VersionParts(V) > VersionParts(Newest))
                Newest = V;
        FGameExe = Game / Newest / "deploy" / "League of Legends.exe";
        for (const auto& C : FOptions.ClientVersionFolders)
            fs::create_directories(FRoot / "RADS" / "projects" / "league_client" / "releases" / C / "deploy");
        fs::create_directories(FRoot / "RADS" / "projects" / "league_client" / "managedfiles");
        fs::create_directories(FRoot / "RADS" / "system");
        WriteAll(FRoot / "RADS" / "system" / "locale.cfg", FOptions.Locale + "\n");
        fs::create_directories(FRoot / "Config");
        WriteAll(FRoot / "Config" / "LeagueClientSettings.yaml", Yaml);
    } else {
        FRoot = FPrefix / "drive_c" / "Garena" / "GameData" / "Apps" / "LoL";
        fs::create_directories(FRoot / "Game" / "DATA");
        fs::create_directories(FRoot / "Game" / "Config");
        FGameExe = FRoot / "Game" / "League of Legends.exe";
        WriteAll(FGameExe, Exe);
        WriteAll(FRoot / "Game" / "Config" / "locale.cfg", FOptions.Locale + "\n");
        fs::create_directories(FRoot / "LeagueClient" / "Config");
        WriteAll(FRoot / "LeagueClient" / "Config" / "LeagueClientSettings.yaml", Yaml);
        // These markers are written only when the options ask for them.
        if (FOptions.GarenaTCLS)
            fs::create_directories(FRoot / "TCLS");
        if (FOptions.GarenaLolVersion)
            WriteAll(FRoot / "lol.version", "8.5.220.3190");
        if (!FOptions.GarenaClientVersion.empty())
            WriteAll(FRoot / "lollcu.version", FOptions.GarenaClientVersion);
    }
    // These files are written after the branch because ConfigFolder depends on FRoot and the
    // layout set above.
    WriteAll(ConfigFolder() / "game.cfg", "[General]\nWindowMode=2\n\n[HUD]\nShowTimestamps=0\n");
    WriteAll(ConfigFolder() / "PersistedSettings.json", "{\"files\":[]}");
    fs::create_directories(R3dLogFolder());
    fs::create_directories(GameLogFolder());
}

std::string TGameTree::Root() const
{
    // The trailing slash lets callers append relative names directly.
    return FRoot.string() + "/";
}

fs::path TGameTree::ConfigFolder() const
{
    return FOptions.Layout == TLayout::Publisher ? FRoot / "Config" : FRoot / "Game" / "Config";
}

fs::path TGameTree::R3dLogFolder() const
{
    return (FOptions.Layout == TLayout::Publisher ? FRoot : FRoot / "Game") / "Logs" / "Game - R3d Logs";
}

fs::path TGameTree::GameLogFolder() const
{
    return (FOptions.Layout == TLayout::Publisher ? FRoot : FRoot / "Game") / "Logs" / "GameLogs";
}

fs::path TGameTree::AddLog(const fs::path& Folder, const std::string& Name, int AgeSeconds)
{
    // Each log sits in its own folder named Name.
    const fs::path File = Folder / Name / (Name + "_r3dlog.txt");
    fs::create_directories(File.parent_path());
    TestSupport::WriteAll(File, "000001.000|     0.0000kb|      0us| Log started\n");
    // The modification time is set AgeSeconds in the past, so tests can order several logs by age.
    fs::last_write_time(File, fs::file_time_type::clock::now() - std::chrono::seconds(AgeSeconds));
    return File;
}

std::string FakeWineProgram()
{
    return QUILLANE_FAKES_BIN_DIR "/FakeWine";
}

std::string StandInGameClientProgram()
{
    return QUILLANE_FAKES_BIN_DIR "/StandInGameClient";
}

} // namespace Fakes
