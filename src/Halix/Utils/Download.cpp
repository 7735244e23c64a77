#include "Halix/Utils/Download.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ZipFileHelper.h"

#include <memory>
#include <zip.h>

namespace Halix {

bool ExtractZipArchive(const std::filesystem::path& Archive, const std::filesystem::path& Folder)
{
    int Error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> Zip(zip_open(Archive.string().c_str(), ZIP_RDONLY, &Error),
                                                       &zip_discard);
    if (!Zip) {
        Log("Failed extracting archive (" + Archive.string() + ", libzip error " + std::to_string(Error) +
            ")");
        return false;
    }
    bool Ok = true;
    const zip_int64_t Count = zip_get_num_entries(Zip.get(), 0);
    for (zip_int64_t I = 0; I < Count; ++I) {
        zip_stat_t Stat;
        zip_stat_init(&Stat);
        if (zip_stat_index(Zip.get(), static_cast<zip_uint64_t>(I), 0, &Stat) != 0 || !Stat.name) {
            Ok = false;
            continue;
        }
        const std::string Name = Stat.name;
        const auto Target = SafeEntryPath(Folder, Name);
        if (Target.empty()) {
            Log("Refused archive entry outside the target folder (" + Name + ")");
            continue;
        }
        std::error_code Ec;
        if (Name.back() == '/' || Name.back() == '\\') {
            std::filesystem::create_directories(Target, Ec);
            continue;
        }
        std::filesystem::create_directories(Target.parent_path(), Ec);
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> File(
            zip_fopen_index(Zip.get(), static_cast<zip_uint64_t>(I), 0), &zip_fclose);
        if (!File) {
            Log("Failed extracting archive entry (" + Name + ")");
            Ok = false;
            continue;
        }
        std::string Bytes;
        char Buffer[64 * 1024];
        zip_int64_t Read = 0;
        while ((Read = zip_fread(File.get(), Buffer, sizeof Buffer)) > 0)
            Bytes.append(Buffer, static_cast<size_t>(Read));
        if (Read < 0 || !WriteFileAtomically(Target, Bytes)) {
            Log("Failed extracting archive entry (" + Name + ")");
            Ok = false;
        }
    }
    return Ok;
}

TFileDownloadThread::TFileDownloadThread(std::string RemoteFileName, std::filesystem::path LocalFileName,
                                         bool IsZipped, TProgressProc Progress, TProc OnSuccess,
                                         TProc OnTerminate, int32_t ReadTimeoutMs)
    : TManagedThread(true, nullptr, std::move(OnTerminate)), FRemoteFileName(std::move(RemoteFileName)),
      FLocalFileName(std::move(LocalFileName)), FIsZipped(IsZipped), FProgress(std::move(Progress)),
      FOnSuccess(std::move(OnSuccess)), FReadTimeout(ReadTimeoutMs)
{
    // Started only now that the object is complete.
    Start();
}

void TFileDownloadThread::Execute()
{
    auto Client = NewHttpClient();
    Client.HandleRedirects = true;
    Client.ReadTimeout = FReadTimeout;
    const auto Token = StopToken();
    Client.SetCancel([Token] { return Token.stop_requested() || ApplicationTerminating(); });
    int32_t LastPercent = -1;
    if (FProgress)
        Client.SetProgress([this, &LastPercent](int64_t Received, int64_t Total) {
            // Without an announced length there is no percentage to show.
            if (Total <= 0)
                return;
            const auto Percent = static_cast<int32_t>(std::min<int64_t>(100, Received * 100 / Total));
            if (Percent == LastPercent)
                return;
            LastPercent = Percent;
            QueueFromWorker([Progress = FProgress, Percent] { Progress(Percent); });
        });
    auto Response = Client.Get(FRemoteFileName);
    if (!Response.Ok() || Terminated() || ApplicationTerminating())
        return;
    // Written beside the old file and renamed over it: a failure leaves the old one intact.
    if (!WriteFileAtomically(FLocalFileName, Response.Body))
        return;
    if (FIsZipped) {
        auto Folder = FLocalFileName.parent_path();
        if (Folder.empty())
            Folder = ".";
        const bool Extracted = ExtractZipArchive(FLocalFileName, Folder);
        std::error_code Ec;
        std::filesystem::remove(FLocalFileName, Ec);
        if (!Extracted)
            return;
    }
    if (FOnSuccess && !Terminated())
        SynchronizeFromWorker(FOnSuccess);
}

} // namespace Halix
