#include "cli/PlaybackSetup.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/UserFolders.h"
#include "Halix/Utils/UserStore.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/General.h"
#include "Qorva/Utils/LoL.h"

#include <filesystem>
#include <iostream>

TPlaybackSetup::TPlaybackSetup(const std::string& DataOption, bool WithLog)
{
    using namespace Qorva;
    std::string Data = DataOption;
    if (Data.empty())
        Data = ResolveDataDirectory(Halix::TUserStore(UserStoreKey), Halix::DocumentsFolder());
    Data = Halix::IncludeTrailingSeparator(std::filesystem::absolute(Data).string());
    Halix::ForceDirectories(Data);
    SetDataDirectory(Data);
    FSettings = std::make_unique<Halix::TIniFile>(Data + "settings.ini");
    SetSettings(FSettings.get());
    if (WithLog) {
        FLog = std::make_unique<Halix::TLogFile>(Data, ApplicationName);
        Halix::SetProgramLog(FLog.get());
    }
    Halix::LoadLanguage(0);
    // The patcher's release servers and the game-version table, as the desktop program loads them.
    LoadDeploymentSettings(Halix::ExecutableFolder(), Data);
    LoadClientVersions(*FSettings, Data);
    SetReplayClientDirectory(ReadReplayClientDirectory(*FSettings, Data));
}

TPlaybackSetup::~TPlaybackSetup()
{
    if (FLog)
        Halix::SetProgramLog(nullptr);
    Qorva::SetSettings(nullptr);
}

bool TPlaybackSetup::UseGameFolder(const std::string& RootOption)
{
    using namespace Qorva;
    if (RootOption.empty()) {
        SetRootDirectory(GetRootDirectory());
        return true;
    }
    const std::string Folder = std::filesystem::absolute(RootOption).string();
    if (const std::string Problem = RootDirectoryProblem(Folder); !Problem.empty()) {
        Halix::Log("Game folder refused (" + Problem + ")");
        std::cerr
            << "The game folder given with --root was refused: " << Problem
            << ". Pass the folder that holds \"Game\" or \"RADS\"; the stored game folder stays as it was."
            << std::endl;
        return false;
    }
    SetRootDirectory(Folder);
    return true;
}
