/*
 * Keeps one process-wide connection record behind a mutex and works out the client's port and
 * password. ReadLCUConnection parses the process's command line with ParseLCUCommandLine. When
 * that falls short, it reads a lockfile with ReadLCULockfile, first beside the executable and then
 * in the client folder. It copies only the values it found into the caller's record.
 * LCURootCertificate turns the deployment setting into PEM text, given either inline or as a file.
 */
#include "Qorva/LoLAPI/LCUInfo.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/Deployment.h"

#include <filesystem>
#include <fstream>
#include <mutex>

namespace Qorva {

namespace {
// Guards GInfo, and every accessor below takes it, so no reader ever sees a half-written record.
std::mutex GLock;
TLCUInfo GInfo;

// A lockfile is one short line; anything longer is not one.
constexpr std::streamsize MaxLockfileSize = 4096;

bool ValidPort(int64_t Port)
{
    return Port > 0 && Port <= 65535;
}
} // namespace

TLCUInfo LCUInfo()
{
    std::lock_guard Lock(GLock);
    return GInfo;
}

void SetLCUInfo(const TLCUInfo& Info)
{
    std::lock_guard Lock(GLock);
    GInfo = Info;
}

void UpdateLCUInfo(const std::function<void(TLCUInfo&)>& Change)
{
    std::lock_guard Lock(GLock);
    // Change runs while the lock is held, so it must not call LCUInfo, SetLCUInfo or
    // UpdateLCUInfo: a std::mutex is not recursive and the thread would block on itself.
    Change(GInfo);
}

void ParseLCUCommandLine(std::string_view CommandLine, TLCUInfo& Info)
{
    const std::string Text = Halix::ReplaceAll(CommandLine, "\"", "");
    size_t Start = 0;
    // Pieces are cut at each "--". Text before the first "--" counts only if it splits at '=' into
    // exactly two parts. Once no "--" is left, End is the text's end, and Start = End + 2 ends the
    // loop.
    while (Start <= Text.size()) {
        size_t End = Text.find("--", Start);
        if (End == std::string::npos)
            End = Text.size();
        const auto Parts = Halix::Split(Halix::Trim(std::string_view(Text).substr(Start, End - Start)), '=');
        if (Parts.size() == 2) {
            if (Parts[0] == "remoting-auth-token")
                Info.Pass = Parts[1];
            else if (Parts[0] == "app-port")
                if (const auto Port = Halix::ParseInt32(Parts[1]))
                    Info.Port = *Port;
        }
        Start = End + 2;
    }
}

bool ReadLCULockfile(const std::string& Folder, TLCUInfo& Info)
{
    std::ifstream In(std::filesystem::path(Halix::IncludeTrailingSeparator(Folder) + "lockfile"),
                     std::ios::binary);
    if (!In)
        return false;
    std::string Text(MaxLockfileSize + 1, '\0');
    // Reading one byte past the limit lets a 4096-byte file pass, while anything longer shows up
    // as a gcount of 4097.
    In.read(Text.data(), MaxLockfileSize + 1);
    if (In.gcount() > MaxLockfileSize)
        return false;
    Text.resize(static_cast<size_t>(In.gcount()));
    const auto Parts = Halix::Split(Halix::Trim(Text), ':');
    // For example, "x:12:51234:pw:https" gives five parts, port 51234 and password "pw". An empty
    // password or a port outside 1..65535 rejects the file before Info is touched.
    if (Parts.size() != 5 || Parts[3].empty())
        return false;
    const auto Port = Halix::ParseInt64(Parts[2]);
    if (!Port || !ValidPort(*Port))
        return false;
    Info.Port = static_cast<int32_t>(*Port);
    Info.Pass = Parts[3];
    return true;
}

bool ReadLCUConnection(int32_t ProcessId, const std::string& ClientFolder, TLCUInfo& Info)
{
    const std::string CommandLine = Halix::ReadCommandLineOfProcess(ProcessId);
    if (CommandLine.empty())
        Halix::Log("Couldn't read cmd line: the command line of process " + std::to_string(ProcessId) +
                   " cannot be read");
    TLCUInfo Found;
    ParseLCUCommandLine(CommandLine, Found);
    if (Found.Pass.empty() || !ValidPort(Found.Port)) {
        // Under Wine the command line is sometimes out of reach; the lockfile says the same.
        const std::string Executable = Halix::ProcessExecutablePath(ProcessId);
        const std::string ExeFolder =
            Executable.empty() ? std::string() : std::filesystem::path(Executable).parent_path().string();
        // ClientFolder is tried only when the executable's folder is unknown or holds no usable
        // lockfile.
        if (!(!ExeFolder.empty() && ReadLCULockfile(ExeFolder, Found)) && !ClientFolder.empty())
            ReadLCULockfile(ClientFolder, Found);
    }
    // Only values actually found overwrite Info, so a port or password already in the record
    // survives a partial lookup.
    if (!Found.Pass.empty())
        Info.Pass = Found.Pass;
    if (Found.Port != 0)
        Info.Port = Found.Port;
    return !Info.Pass.empty() && ValidPort(Info.Port);
}

std::string LCURootCertificate(std::string& Error)
{
    Error.clear();
    const std::string Value = Halix::Trim(DeploymentValue(DeploymentKey::LeagueClientRootCertificate));
    if (Value.empty()) {
        LogUnconfiguredOnce("League client", DeploymentKey::LeagueClientRootCertificate);
        Error = "the League client's root certificate is not configured (" +
                std::string(DeploymentKey::LeagueClientRootCertificate) + ")";
        return {};
    }
    // A value containing a PEM header is taken as the certificate itself. Anything else is a file
    // path, resolved against the application directory when it is relative.
    if (Value.find("-----BEGIN") != std::string::npos)
        return Value;
    std::filesystem::path File(Value);
    if (File.is_relative())
        File = std::filesystem::path(AppDirectory()) / File;
    auto Pem = Halix::ReadTextFile(File);
    if (!Pem || Pem->find("-----BEGIN") == std::string::npos) {
        Error = "the League client's root certificate cannot be read from " + File.string();
        return {};
    }
    return *Pem;
}

} // namespace Qorva
