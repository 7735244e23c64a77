#pragma once
// What the commands that play or serve replays set up first, as the desktop program does at its
// start: the data folder (default: the desktop program's), its settings and log, the
// translations, the replay client's folder and the game installation.
#include <memory>
#include <string>

namespace Halix {
class TIniFile;
class TLogFile;
} // namespace Halix

class TPlaybackSetup {
  public:
    // DataOption: the --data folder; empty for the desktop program's. WithLog: the program's log
    // file in that folder (a command that prints everything itself may go without).
    TPlaybackSetup(const std::string& DataOption, bool WithLog);
    ~TPlaybackSetup();
    TPlaybackSetup(const TPlaybackSetup&) = delete;
    TPlaybackSetup& operator=(const TPlaybackSetup&) = delete;

    // The game installation: RootOption (--root) when given, else the stored or detected one. A
    // folder given that is not the game's is refused with the reason on stderr and not stored;
    // false then.
    bool UseGameFolder(const std::string& RootOption);

  private:
    std::unique_ptr<Halix::TIniFile> FSettings;
    std::unique_ptr<Halix::TLogFile> FLog;
};
