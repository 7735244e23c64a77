#pragma once
// A file download on its own managed thread, optionally a ZIP archive unpacked next to itself.
#include "Halix/Utils/ThreadManager.h"

#include <filesystem>
#include <functional>
#include <string>

namespace Halix {

// Unpacks Archive into Folder. An entry whose path would leave Folder (absolute, "..", a drive)
// is refused and logged; the others are still unpacked. False when the archive cannot be read
// or an entry cannot be written.
bool ExtractZipArchive(const std::filesystem::path& Archive, const std::filesystem::path& Folder);

class TFileDownloadThread final : public TManagedThread {
  public:
    // Percentage 0..100, on the main thread; only reported when the length is announced.
    using TProgressProc = std::function<void(int32_t Percent)>;

    // Starts at once. OnSuccess (main thread) only after the file is in place (and unpacked);
    // OnTerminate (main thread) always, after OnSuccess when that ran. A stop request (or the
    // program terminating) aborts the transfer. ReadTimeoutMs is the stall time-out.
    TFileDownloadThread(std::string RemoteFileName, std::filesystem::path LocalFileName, bool IsZipped,
                        TProgressProc Progress, TProc OnSuccess, TProc OnTerminate,
                        int32_t ReadTimeoutMs = 5000);

    const std::string& RemoteFileName() const { return FRemoteFileName; }
    const std::filesystem::path& LocalFileName() const { return FLocalFileName; }
    bool IsZipped() const { return FIsZipped; }

  protected:
    void Execute() override;

  private:
    std::string FRemoteFileName;
    std::filesystem::path FLocalFileName;
    bool FIsZipped;
    TProgressProc FProgress;
    TProc FOnSuccess;
    int32_t FReadTimeout;
};

} // namespace Halix
