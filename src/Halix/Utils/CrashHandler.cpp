#include "Halix/Utils/CrashHandler.h"

#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Halix {

std::string DescribeException(const std::exception& Error)
{
    std::string Text = Error.what();
    if (const auto* System = dynamic_cast<const std::system_error*>(&Error))
        Text += " [" + std::to_string(System->code().value()) + "]";
    return Text;
}

std::vector<std::string> PendingCrashReports(const std::string& Folder)
{
    std::vector<std::string> Result;
    std::error_code Error;
    for (std::filesystem::directory_iterator It(Folder, Error), End; !Error && It != End;
         It.increment(Error)) {
        const std::string Name = It->path().filename().string();
        if (StartsText("crash-", Name) && EndsText(".txt", Name) && It->is_regular_file(Error))
            Result.push_back(It->path().string());
    }
    // "crash-<unix time>-<pid>": equal-length times sort as text; shorter ones are older.
    std::sort(Result.begin(), Result.end(), [](const std::string& A, const std::string& B) {
        return A.size() != B.size() ? A.size() < B.size() : A < B;
    });
    return Result;
}

bool MarkCrashReportOffered(const std::string& Report)
{
    std::error_code Error;
    std::filesystem::rename(Report, Report + ".offered", Error);
    return !Error;
}

std::string CrashReportLogFile(const std::string& Report)
{
    const auto Text = ReadTextFile(Report);
    if (!Text)
        return {};
    for (const auto& Line : SplitLines(*Text))
        if (Line.rfind("Log file: ", 0) == 0)
            return Trim(std::string_view(Line).substr(10));
    return {};
}

} // namespace Halix
