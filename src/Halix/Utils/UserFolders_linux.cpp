#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/UserFolders.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Halix {

namespace {

std::string Env(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value ? std::string(Value) : std::string();
}

// Unquotes a value of user-dirs.dirs ("$HOME/Documents" or an absolute path), as xdg-user-dir does.
std::string UserDirsValue(const std::string& Line, const std::string& Home)
{
    const auto Eq = Line.find('=');
    std::string Value = Trim(std::string_view(Line).substr(Eq + 1));
    if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"')
        Value = Value.substr(1, Value.size() - 2);
    if (Value.rfind("$HOME", 0) == 0)
        Value = Home + Value.substr(5);
    if (Value.empty() || Value[0] != '/')
        return {};
    return Value;
}

} // namespace

std::string ExecutablePath()
{
    std::error_code Error;
    const auto Path = std::filesystem::read_symlink("/proc/self/exe", Error);
    return Error ? std::string() : Path.string();
}

std::string ExecutableFolder()
{
    const std::string Path = ExecutablePath();
    if (Path.empty())
        return {};
    return IncludeTrailingSeparator(std::filesystem::path(Path).parent_path().string());
}

std::string HomeFolder()
{
    std::string Home = Env("HOME");
    if (Home.empty())
        if (const passwd* Entry = getpwuid(getuid()); Entry && Entry->pw_dir)
            Home = Entry->pw_dir;
    return Home.empty() ? std::string() : IncludeTrailingSeparator(Home);
}

std::string ConfigFolder()
{
    const std::string Config = Env("XDG_CONFIG_HOME");
    if (!Config.empty() && Config[0] == '/')
        return IncludeTrailingSeparator(Config);
    const std::string Home = HomeFolder();
    return Home.empty() ? std::string() : Home + ".config/";
}

std::string DocumentsFolder()
{
    std::string Home = HomeFolder();
    if (!Home.empty())
        Home.pop_back();
    const std::string Config = ConfigFolder();
    if (!Config.empty())
        if (const auto Text = ReadTextFile(Config + "user-dirs.dirs"))
            for (const auto& Raw : SplitLines(*Text)) {
                const std::string Line = Trim(Raw);
                if (Line.rfind("XDG_DOCUMENTS_DIR=", 0) == 0) {
                    const std::string Value = UserDirsValue(Line, Home);
                    if (!Value.empty())
                        return IncludeTrailingSeparator(Value);
                }
            }
    return Home.empty() ? std::string() : Home + "/Documents/";
}

std::string RuntimeFolder()
{
    const std::string Runtime = Env("XDG_RUNTIME_DIR");
    struct stat Info {};
    if (!Runtime.empty() && Runtime[0] == '/' && stat(Runtime.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode) &&
        Info.st_uid == getuid())
        return IncludeTrailingSeparator(Runtime);
    // A private folder of our own below the temporary folder: refuse one that someone else made
    // or can enter.
    std::string Temp = Env("TMPDIR");
    if (Temp.empty() || Temp[0] != '/')
        Temp = "/tmp";
    const std::string Folder = IncludeTrailingSeparator(Temp) + "quillane2-" + std::to_string(getuid());
    mkdir(Folder.c_str(), 0700);
    if (lstat(Folder.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode) || Info.st_uid != getuid() ||
        (Info.st_mode & 077) != 0)
        return {};
    return Folder + "/";
}

} // namespace Halix
