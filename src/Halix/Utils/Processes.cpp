#include "Halix/Utils/Processes.h"

#include "Halix/Utils/Strings.h"

namespace Halix {

std::string ProcessBaseName(std::string_view Path)
{
    const size_t Slash = Path.find_last_of("\\/");
    std::string_view Name = Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
    const size_t Dot = Name.rfind('.');
    if (Dot != std::string_view::npos && Dot > 0)
        Name = Name.substr(0, Dot);
    return std::string(Name);
}

TProcessInfo FindProcess(std::string_view Name)
{
    auto All = FindProcesses(Name);
    return All.empty() ? TProcessInfo{} : All.front();
}

std::string ReadCommandLineOfProcess(int32_t ProcessId)
{
    const auto Arguments = ReadArgumentsOfProcess(ProcessId);
    return Arguments ? QuoteCommandLine(*Arguments) : std::string();
}

std::string QuoteCommandLine(const std::vector<std::string>& Arguments)
{
    std::string R;
    for (const auto& Arg : Arguments) {
        if (!R.empty())
            R += ' ';
        R += '"';
        size_t Backslashes = 0;
        for (const char C : Arg) {
            if (C == '\\') {
                ++Backslashes;
                continue;
            }
            // Backslashes are literal unless a quote follows them; then each one is doubled.
            R.append(C == '"' ? Backslashes * 2 + 1 : Backslashes, '\\');
            Backslashes = 0;
            R += C;
        }
        // The closing quote follows: the backslashes in front of it are doubled too.
        R.append(Backslashes * 2, '\\');
        R += '"';
    }
    return R;
}

std::vector<std::string> SplitCommandLine(std::string_view CommandLine)
{
    std::vector<std::string> Result;
    std::string Current;
    bool Started = false; // a quoted empty argument still counts
    bool Quoted = false;
    size_t I = 0;
    while (I < CommandLine.size()) {
        const char C = CommandLine[I];
        if (C == '\\') {
            size_t N = 0;
            while (I < CommandLine.size() && CommandLine[I] == '\\') {
                ++N;
                ++I;
            }
            if (I < CommandLine.size() && CommandLine[I] == '"') {
                Current.append(N / 2, '\\');
                if (N % 2 == 1) {
                    Current += '"';
                    ++I;
                }
            } else {
                Current.append(N, '\\');
            }
            Started = true;
            continue;
        }
        if (C == '"') {
            if (Quoted && I + 1 < CommandLine.size() && CommandLine[I + 1] == '"') {
                Current += '"';
                I += 2;
            } else {
                Quoted = !Quoted;
                ++I;
            }
            Started = true;
            continue;
        }
        if ((C == ' ' || C == '\t') && !Quoted) {
            if (Started)
                Result.push_back(std::move(Current));
            Current.clear();
            Started = false;
            ++I;
            continue;
        }
        Current += C;
        Started = true;
        ++I;
    }
    if (Started)
        Result.push_back(std::move(Current));
    return Result;
}

} // namespace Halix
