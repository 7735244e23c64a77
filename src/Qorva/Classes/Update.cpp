#include "Qorva/Classes/Update.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Global.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <mutex>

namespace Qorva {

namespace {

// No installer the maker builds comes near this; a larger answer is not the package.
constexpr int64_t MaxPackageBytes = int64_t(1) << 30;
// Progress reaches the main thread at most once per this many bytes.
constexpr int64_t ProgressStep = 256 * 1024;

std::mutex GLock; // guards GState
TUpdateState GState;
std::atomic<IUpdateView*> GView{nullptr};
std::atomic<bool> GSubmitReplayErrors{false};
std::atomic<bool> GSubmitMissingSpells{false};

template <typename F> void Change(F Edit)
{
    std::lock_guard Guard(GLock);
    Edit(GState);
}

void ShowState()
{
    const TUpdateState State = TUpdate::State();
    if (IUpdateView* View = GView.load())
        View->ShowUpdateState(State, UpdateBanner(State));
}

void OpenUrl(const std::string& Url)
{
    if (Url.empty())
        return;
    if (IUpdateView* View = GView.load())
        View->OpenUrl(Url);
    else
        Halix::Log("Update: no window to open " + Url);
}

// The installer page comes from the remote status file: only a web page is opened, never a
// local program or file it might name.
void OpenInstallerPage(const std::string& Url)
{
    if (Url.empty())
        return;
    if (!Halix::StartsText("https://", Url) && !Halix::StartsText("http://", Url)) {
        Halix::Log("Update: installer page not opened (not a web address: " + Url + ")");
        return;
    }
    if (IUpdateView* View = GView.load())
        View->OpenUrl(Url);
    else
        Halix::Log("Update: no window to open " + Url);
}

bool Fail(const std::filesystem::path& File, const std::string& Kind, const std::string& Message)
{
    Halix::Log("Update failed: " + Kind + " " + Message);
    Change([](TUpdateState& S) {
        S.Offer.UpdateUrl = "error";
        S.Offer.UpdateAvailable = false;
        S.DownloadedFile.clear();
    });
    Halix::DeleteQuietly(File);
    return false;
}

} // namespace

TUpdateBanner UpdateBanner(const TUpdateState& State)
{
    // Every text with its English default: without a table, or with a broken one, the status
    // area still reads right.
    const std::string Status = Halix::Translate("StatusBox.UpdateStatus", "Update status") + ":";
    const std::string NewVersion =
        Halix::Translate("StatusBox.NewVersionAvailable", "New version available") + " (v" +
        State.Offer.DisplayVersion + ")";
    const std::string Download = Halix::Translate("StatusBox.DownloadUpdate", "Download update");
    TUpdateBanner B;
    switch (State.Status) {
    case TUpdateStatus::Unknown:
        B.Title = Status;
        break;
    case TUpdateStatus::UpToDate:
        B.Title = Status;
        B.Action = Halix::Translate("StatusBox.UpToDate", "You are up to date !");
        B.Colour = 0xFF2E8B57;
        break;
    case TUpdateStatus::Available:
        B.Title = NewVersion;
        B.Action = Download;
        B.DownloadAreaVisible = true;
        break;
    case TUpdateStatus::Downloading:
        B.Title = NewVersion;
        B.Action = Download;
        B.DownloadAreaVisible = true;
        B.ProgressVisible = true;
        break;
    case TUpdateStatus::Downloaded:
        B.Title = NewVersion;
        B.Action = Halix::ReplaceAll(
            Halix::Translate(
                "StatusBox.UpdateDownloaded",
                "Downloaded and verified: [File]. Install it from there; it is not started automatically."),
            "[File]", State.DownloadedFile);
        B.DownloadAreaVisible = true;
        break;
    case TUpdateStatus::Failed:
        B.Title = Status;
        B.Action =
            Halix::Translate("StatusBox.UpdateFailed", "Update failed. The download page has been opened: "
                                                       "please download the new version from there.");
        B.DownloadAreaVisible = true;
        break;
    }
    return B;
}

void SetUpdateView(IUpdateView* View)
{
    GView.store(View);
}

TUpdateState TUpdate::State()
{
    std::lock_guard Guard(GLock);
    return GState;
}

void TUpdate::ApplyOffer(const TUpdateOffer& Offer)
{
    Change([&Offer](TUpdateState& S) {
        const bool SameVersion = S.Offer.LatestVersion == Offer.LatestVersion;
        S.Offer = Offer;
        if (S.UpdateDownloading)
            return;
        if (S.Status == TUpdateStatus::Downloaded && SameVersion && Offer.UpdateAvailable)
            return;
        S.DownloadedFile.clear();
        S.Status = Offer.UpdateAvailable ? TUpdateStatus::Available : TUpdateStatus::UpToDate;
    });
    ShowState();
}

bool TUpdate::StartDownload()
{
    bool Start = false;
    Change([&Start](TUpdateState& S) {
        if (!S.Offer.UpdateAvailable || S.UpdateDownloading || S.Status == TUpdateStatus::Downloaded)
            return;
        S.UpdateDownloading = true;
        S.Status = TUpdateStatus::Downloading;
        Start = true;
    });
    if (!Start)
        return false;
    ShowState();
    Halix::TManagedThread::Spawn(
        [] {
            int64_t Shown = -ProgressStep;
            Download([&Shown](int64_t Received, int64_t Total) {
                if (Received - Shown < ProgressStep && Received != Total)
                    return;
                Shown = Received;
                Halix::QueueFromWorker([Received, Total] {
                    if (IUpdateView* View = GView.load())
                        View->ShowUpdateProgress(Received, Total);
                });
            });
        },
        [] {
            if (!Halix::ApplicationTerminating())
                Install();
        });
    return true;
}

bool TUpdate::Download(const TWorkProc& WorkProc)
{
    TUpdateOffer Offer;
    Change([&Offer](TUpdateState& S) {
        S.UpdateDownloading = true;
        S.DownloadedFile.clear();
        Offer = S.Offer;
    });
    const std::filesystem::path File = PackageFileName(Offer.UpdateUrl);
    // Written beside its final name and renamed once verified: that name only ever holds a
    // package whose digest matched.
    std::filesystem::path Partial = File;
    Partial += ".part";
    Halix::DeleteQuietly(File);
    if (Offer.UpdateUrl.empty() || Offer.UpdateUrl == "error")
        return Fail(File, "Refused", "the status file gives no update address");
    if (!IsSha256(Offer.UpdateSha256))
        return Fail(File, "Refused",
                    "the status file gives no SHA-256 for " + Offer.UpdateUrl + ", so it is not downloaded");

    std::ofstream Out(Partial, std::ios::binary | std::ios::trunc);
    if (!Out)
        return Fail(File, "File", "cannot create " + Partial.string());
    auto Client = Halix::NewHttpClient();
    Client.HandleRedirects = true;
    Client.SetStopToken(Halix::CurrentStopToken());
    Client.SetCancel([] { return Halix::ApplicationTerminating(); });
    if (WorkProc)
        Client.SetProgress(WorkProc);
    int64_t Written = 0;
    bool TooLarge = false;
    const auto Response = Client.Get(Offer.UpdateUrl, [&](std::string_view Data) {
        if (Written + static_cast<int64_t>(Data.size()) > MaxPackageBytes) {
            TooLarge = true;
            return false;
        }
        Written += static_cast<int64_t>(Data.size());
        return static_cast<bool>(Out.write(Data.data(), static_cast<std::streamsize>(Data.size())));
    });
    Out.close();
    const bool WriteFailed = !Out;
    auto FailPartial = [&](const std::string& Kind, const std::string& Message) {
        Halix::DeleteQuietly(Partial);
        return Fail(File, Kind, Message);
    };
    if (TooLarge)
        return FailPartial("HTTP",
                           Offer.UpdateUrl + " is larger than " + std::to_string(MaxPackageBytes) + " bytes");
    if (!Response.Ok())
        return FailPartial("HTTP", Response.Error);
    if (WriteFailed)
        return FailPartial("File", "cannot write " + Partial.string());
    const std::string Digest = Halix::FileSHA256(Partial);
    if (Digest != Halix::LowerCase(Offer.UpdateSha256))
        return FailPartial("Digest", "the SHA-256 of " + Offer.UpdateUrl + " is " + Digest +
                                         ", the status file says " + Halix::LowerCase(Offer.UpdateSha256));
    std::string Error;
    if (!Halix::ReplaceFileAtomically(Partial, File, &Error))
        return FailPartial("File", Error);
    Change([&File](TUpdateState& S) { S.DownloadedFile = File.string(); });
    Halix::Log("Update downloaded and verified: " + File.string());
    return true;
}

void TUpdate::Install()
{
    const TUpdateState S = State();
    if (S.Offer.UpdateUrl == "error" || S.DownloadedFile.empty() || !Halix::FileExists(S.DownloadedFile)) {
        Change([](TUpdateState& T) {
            T.Status = TUpdateStatus::Failed;
            T.UpdateDownloading = false;
        });
        ShowState();
        OpenInstallerPage(S.Offer.InstallerPage);
        return;
    }
    Change([](TUpdateState& T) {
        T.Status = TUpdateStatus::Downloaded;
        T.UpdateDownloading = false;
    });
    ShowState();
    // The folder, never the file: opening a Windows installer could run it through Wine.
    OpenUrl(std::filesystem::path(S.DownloadedFile).parent_path().string());
}

std::filesystem::path TUpdate::PackageFileName(std::string_view Url)
{
    std::string_view Name = Url.substr(0, Url.find_first_of("?#"));
    if (const size_t Slash = Name.rfind('/'); Slash != std::string_view::npos)
        Name.remove_prefix(Slash + 1);
    std::string Extension = "exe";
    if (const size_t Dot = Name.rfind('.'); Dot != std::string_view::npos) {
        const std::string_view Candidate = Name.substr(Dot + 1);
        const bool Plain = !Candidate.empty() && Candidate.size() <= 10 &&
                           std::all_of(Candidate.begin(), Candidate.end(),
                                       [](unsigned char C) { return std::isalnum(C) != 0; });
        if (Plain)
            Extension = Candidate;
    }
    return DataDirectory() + ApplicationName + " (v" + ProgramVersion + ") Update." + Extension;
}

bool TUpdate::IsSha256(std::string_view Digest)
{
    return Digest.size() == 64 &&
           std::all_of(Digest.begin(), Digest.end(), [](unsigned char C) { return std::isxdigit(C) != 0; });
}

void TUpdate::ResetForTests()
{
    Change([](TUpdateState& S) { S = TUpdateState{}; });
    SetRemoteFlags(false, false);
}

bool SubmitReplayErrors()
{
    return GSubmitReplayErrors.load();
}

bool SubmitMissingSpells()
{
    return GSubmitMissingSpells.load();
}

void SetRemoteFlags(bool ReplayErrors, bool MissingSpells)
{
    GSubmitReplayErrors = ReplayErrors;
    GSubmitMissingSpells = MissingSpells;
}

} // namespace Qorva
