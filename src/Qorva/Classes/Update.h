#pragma once
// The program's own update: what the status file offers (a newer version, its page and its
// package), the state the main window's update banner shows, and the download of the package.
//
// A downloaded program is never started. The package's address comes from a remote file and
// the maker builds Windows installers, so a download is checked against the SHA-256 the status
// file gives for it (and refused when it gives none) and then offered to the user: the banner
// names the file and its folder is opened. Installing it is the user's decision.
//
// Threads: the state may be read from any thread (one lock). The service's round, the banner
// click and the install step change it on the main thread; Download runs on its own thread.
// The view is called on the main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace Qorva {

// What the status file says about the program's own versions.
struct TUpdateOffer {
    std::string LatestVersion;  // "version"
    std::string DisplayVersion; // "display_version": shown as " (v" + it + ")"
    std::string InstallerPage;  // "installer": the page to download the program by hand
    // "update_silent" when silent update applies, else "update"; "error" after a failed download.
    std::string UpdateUrl;
    // The lower-case hex SHA-256 of UpdateUrl's file; empty when the status file gives none.
    std::string UpdateSha256;
    bool UpdateAvailable = false; // LatestVersion is newer than the running version
    bool SilentUpdate = false;    // the running version is at least "silent_version"
};

enum class TUpdateStatus {
    Unknown,     // no status file read yet
    UpToDate,    //
    Available,   // the banner offers the download
    Downloading, //
    Downloaded,  // verified and waiting in DownloadedFile for the user to install it
    Failed,      // the download failed; the installer page was opened
};

struct TUpdateState {
    TUpdateOffer Offer;
    TUpdateStatus Status = TUpdateStatus::Unknown;
    bool UpdateDownloading = false;
    std::string DownloadedFile;
};

// What the banner shows for a state: translated texts, the text colour (ARGB) and which parts
// are visible.
struct TUpdateBanner {
    std::string Title;
    std::string Action;
    uint32_t Colour = 0xFFFFFFFF;
    bool DownloadAreaVisible = false;
    bool ProgressVisible = false;
};
TUpdateBanner UpdateBanner(const TUpdateState& State);

// The main window's side of the update. Main thread.
class IUpdateView {
  public:
    virtual ~IUpdateView() = default;
    virtual void ShowUpdateState(const TUpdateState& State, const TUpdateBanner& Banner) = 0;
    // Bytes of the package received so far and its announced length (-1 when unknown).
    virtual void ShowUpdateProgress(int64_t Received, int64_t Total) = 0;
    // Opens a web page, or a local folder, in the user's browser or file manager.
    virtual void OpenUrl(const std::string& Url) = 0;
};
// Installs View (not owned; nullptr removes it). Without a view the calls are logged.
void SetUpdateView(IUpdateView* View);

class TUpdate {
  public:
    // Transfer progress: bytes so far and the announced length (-1 when unknown). Called on the
    // downloading thread.
    using TWorkProc = std::function<void(int64_t Received, int64_t Total)>;

    static TUpdateState State();
    // A service round's offer. A download under way, or a package already downloaded for the
    // same version, keeps its status. Main thread; shows the banner.
    static void ApplyOffer(const TUpdateOffer& Offer);

    // The banner click (main thread): while an update is available and none is downloading,
    // downloads the package on a managed thread and runs Install when that ends. False when
    // nothing was started.
    static bool StartDownload();
    // Downloads the offered package into PackageFileName, verified against its SHA-256; true
    // when the verified file is in place. On failure logs "Update failed: <kind> <message>",
    // sets the update address to "error", clears UpdateAvailable and deletes the file. Blocks:
    // the downloading thread, which it leaves through its stop token.
    static bool Download(const TWorkProc& WorkProc);
    // After the download (main thread): on failure shows "StatusBox.UpdateFailed" and opens the
    // installer page; otherwise offers the verified package. Never starts it.
    static void Install();

    // DataDirectory + "Quillane2 (v" + running version + ") Update." + the extension of Url's
    // file name (letters and digits only; "exe" when it has none).
    static std::filesystem::path PackageFileName(std::string_view Url);
    // True for 64 hex digits.
    static bool IsSha256(std::string_view Digest);
    // For tests: the state as before the first round.
    static void ResetForTests();
};

// Flags of the status file for other areas; false until a status file said otherwise. Any
// thread.
bool SubmitReplayErrors();  // report unreadable replays
bool SubmitMissingSpells(); // report unknown death-recap abilities
void SetRemoteFlags(bool ReplayErrors, bool MissingSpells);

} // namespace Qorva
