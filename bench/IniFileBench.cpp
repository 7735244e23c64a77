// Services read settings many times a second: a read of an unchanged settings file should cost
// a stat, not a parse. Measured against parsing the file for every read (the baseline) and
// against a write, which replaces the file atomically.
#include "Halix/Classes/IniFile.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A settings file of realistic size: the program's sections with some thirty keys each.
const std::string& SettingsFile()
{
    static const std::string File = [] {
        const fs::path Dir = fs::temp_directory_path() / ("quillane-inibench-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        const fs::path Path = Dir / "settings.ini";
        std::ofstream Out(Path, std::ios::binary);
        for (const char* Section : {"General", "Elevation", "Replays", "Overlay", "GameFilter", "ItemSets",
                                    "Streams", "Spectate", "Volume", "LoginScreen", "Contact"}) {
            Out << "[" << Section << "]\r\n";
            for (int I = 0; I < 30; ++I)
                Out << "Key" << I << "="
                    << "value number " << I << "\r\n";
        }
        Out << "[GameFilter]\r\nMaxKills=12\r\n";
        Out.close();
        // A copy is trusted only once the file's last change lies a second in the past.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        std::atexit([] { fs::remove_all(fs::path(SettingsFile()).parent_path()); });
        return Path.string();
    }();
    return File;
}

void BM_IniReadCached(benchmark::State& State)
{
    Halix::TIniFile Ini(SettingsFile());
    for (auto _ : State)
        benchmark::DoNotOptimize(Ini.ReadString("Contact", "Key29", ""));
}
BENCHMARK(BM_IniReadCached);

void BM_IniReadParsingEachTime(benchmark::State& State)
{
    const std::string& File = SettingsFile();
    for (auto _ : State) {
        Halix::TIniFile Ini(File); // a fresh store has no parsed copy
        benchmark::DoNotOptimize(Ini.ReadString("Contact", "Key29", ""));
    }
}
BENCHMARK(BM_IniReadParsingEachTime);

void BM_IniWrite(benchmark::State& State)
{
    const fs::path Copy = fs::path(SettingsFile()).parent_path() / "write.ini";
    fs::copy_file(SettingsFile(), Copy, fs::copy_options::overwrite_existing);
    Halix::TIniFile Ini(Copy.string());
    int32_t N = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(Ini.WriteInteger("Volume", "MasterVolume", N++ % 100));
}
BENCHMARK(BM_IniWrite)->Unit(benchmark::kMicrosecond);

} // namespace
