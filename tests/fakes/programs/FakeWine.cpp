// Stands where "wine" stands: "FakeWine <program.exe> <arguments...>". Like Wine it refuses a
// program that does not exist and shows the running program under its Windows path, translated
// from WINEPREFIX ("C:\Riot Games\...\League of Legends.exe"); the program it really runs is the
// stand-in game client (STANDIN_GAME_CLIENT, default the one built beside it), with the same
// arguments, working folder and environment.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

int main(int Argc, char** Argv)
{
    if (Argc < 2) {
        std::fprintf(stderr, "usage: FakeWine program.exe [arguments]\n");
        return 1;
    }
    std::error_code Ec;
    const fs::path Program = fs::weakly_canonical(fs::absolute(Argv[1], Ec), Ec);
    if (Ec || !fs::is_regular_file(Program, Ec)) {
        std::fprintf(stderr, "FakeWine: cannot find '%s'\n", Argv[1]);
        return 53; // Wine's exit status for a missing program
    }
    std::string Shown = Program.string();
    if (const char* Prefix = std::getenv("WINEPREFIX")) {
        const fs::path DriveC = fs::weakly_canonical(fs::path(Prefix) / "drive_c", Ec);
        const std::string Root = DriveC.string() + "/";
        if (!Ec && Shown.starts_with(Root)) {
            Shown = "C:\\" + Shown.substr(Root.size());
            for (char& C : Shown)
                if (C == '/')
                    C = '\\';
        }
    }
    const char* StandIn = std::getenv("STANDIN_GAME_CLIENT");
    const std::string Target = StandIn ? StandIn : QUILLANE_FAKES_BIN_DIR "/StandInGameClient";
    std::vector<char*> Args;
    Args.push_back(Shown.data());
    for (int I = 2; I < Argc; ++I)
        Args.push_back(Argv[I]);
    Args.push_back(nullptr);
    ::execv(Target.c_str(), Args.data());
    std::fprintf(stderr, "FakeWine: cannot run %s: %s\n", Target.c_str(), std::strerror(errno));
    return 1;
}
