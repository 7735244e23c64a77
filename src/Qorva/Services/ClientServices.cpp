/*
 * Runs the periodic checks around the League client and the user's setup.
 * TLoLProcessRunningService stores the last process found under a lock. On request it derives the
 * game root from that process and records whether it is elevated. TLCUClientRunningService sets
 * the client conditions on every run, and its two listeners on ConditionClientRunning validate the
 * root and read the client's port and password. UpdateUserAccount is called from worker services
 * and runs under a static mutex. Its LastPass field, which ResetUserAccountState clears, decides
 * when the login is queried again. TLoLSettingsService only runs once ConditionClientChecked is
 * set, since that is one of its required conditions.
 */
#include "Qorva/Services/ClientServices.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Classes/Notices.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/LCUAPI.h"
#include "Qorva/LoLAPI/LCUInfo.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/LoLAPI/MessageHook.h"
#include "Qorva/Utils/ApplicationHost.h"
#include "Qorva/Utils/General.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLSettings.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace Qorva {

namespace fs = std::filesystem;

// ---- TLoLProcessRunningService ----

TLoLProcessRunningService::TLoLProcessRunningService(std::string Name, std::string ProcessName)
    : FName(std::move(Name)), FProcessName(std::move(ProcessName))
{
}

Halix::TProcessInfo TLoLProcessRunningService::ProcessInfo() const
{
    // FindWatchedProcess may write from a worker thread (the game service is threaded), so the
    // copy is taken under the lock.
    const std::lock_guard Guard(FLock);
    return FProcessInfo;
}

Halix::TProcessInfo TLoLProcessRunningService::FindWatchedProcess()
{
    // The lookup runs outside the lock so a slow process search does not block readers of
    // ProcessInfo; only the store is guarded.
    Halix::TProcessInfo Info = Halix::FindProcess(WatchedProcessName());
    const std::lock_guard Guard(FLock);
    FProcessInfo = Info;
    return Info;
}

void TLoLProcessRunningService::ValidateRootFolder()
{
    // Uses the snapshot from the last FindWatchedProcess, so if the process was gone then, nothing
    // is derived or stored.
    const Halix::TProcessInfo Info = ProcessInfo();
    if (!Info.Exists)
        return;
    // When FValidateRoot is false, root derivation is skipped but the elevation check below still
    // runs.
    if (FValidateRoot && !Info.FullPath.empty())
        RootFromProcessPath(Info.FullPath);
    const bool Elevated = Halix::IsProcessElevated(Info.ProcessId);
    // The value is written before any restart request, under the key FName, so for example
    // [Elevation] "LCU Client".
    if (HasSettings())
        Settings().WriteBool(SettingKey::ElevationSection, FName, Elevated);
    if (Elevated)
        RequireElevation(FName + " is elevated");
}

// ---- TLCUClientRunningService ----

TLCUClientRunningService::TLCUClientRunningService(std::string ProcessName)
    : TLoLProcessRunningService("LCU Client", std::move(ProcessName))
{
    // Runs on the main thread every 2000 ms with no required conditions, so it can set
    // ConditionClientChecked before anything else depends on it.
    SetThreaded(false);
    SetInterval(2000);
    SetRequiredConditions(0);
    // Both lambdas capture this, which is why the destructor disconnects them.
    FValidateListener = TServiceManager::AddConditionListener(
        ConditionClientRunning, [this] { ValidateRootFolder(); }, TConditionListenerSubscriptionType::Active,
        false);
    FCommandLineListener = TServiceManager::AddConditionListener(
        ConditionClientRunning, [this] { ReadClientCommandLine(); },
        TConditionListenerSubscriptionType::Active, false);
}

TLCUClientRunningService::~TLCUClientRunningService()
{
    // Disconnecting here keeps a later change of ConditionClientRunning from calling into a
    // destroyed service.
    FValidateListener.Disconnect();
    FCommandLineListener.Disconnect();
}

void TLCUClientRunningService::PerformTask()
{
    // The two conditions are always set as complements of the same lookup.
    const Halix::TProcessInfo Info = FindWatchedProcess();
    TServiceManager::SetCondition(ConditionClientRunning, Info.Exists);
    TServiceManager::SetCondition(ConditionClientNotRunning, !Info.Exists);
    bool Gone = false;
    // Detects the running-to-gone transition: a client seen running last time but missing now also
    // loses its login and replay state.
    UpdateLCUInfo([&](TLCUInfo& LCU) {
        if (LCU.ClientRunning && !Info.Exists) {
            LCU.LoggedIn = false;
            LCU.ReplaysAvailable = false;
            Gone = true;
        }
        LCU.ClientRunning = Info.Exists;
    });
    // ConditionClientLoggedIn is cleared only on that transition and outside the update callback,
    // so a client that was never running leaves the condition as it was.
    if (Gone)
        TServiceManager::SetCondition(ConditionClientLoggedIn, false);
    TServiceManager::SetCondition(ConditionClientChecked, true);
}

void TLCUClientRunningService::ReadClientCommandLine()
{
    const Halix::TProcessInfo Info = ProcessInfo();
    // Starts from the current LCUInfo so ReadLCUConnection has the other fields to work with, but
    // only Port and Pass are written back below, leaving fields updated meanwhile by other callers
    // untouched.
    TLCUInfo Read = LCUInfo();
    // The command line first, the lockfile beside the client when it lacks port or password.
    ReadLCUConnection(Info.ProcessId, GamePaths().LCU.Client, Read);
    UpdateLCUInfo([&](TLCUInfo& LCU) {
        LCU.Port = Read.Port;
        LCU.Pass = Read.Pass;
    });
}

// ---- UpdateUserAccount ----

namespace {

struct TAccountState {
    std::mutex Lock; // one evaluation at a time (settings service and game running service)
    // The client password of the last session whose login query succeeded; a different password
    // means a new client session and triggers a new query.
    std::string LastPass;
};
TAccountState& AccountState()
{
    // A function-local static, built on first use and shared by every caller of UpdateUserAccount
    // and ResetUserAccountState.
    static TAccountState State;
    return State;
}

bool SameAccount(const TAccount& A, const TAccount& B)
{
    // An id of 0 in A matches any id in B, so an account whose id is not yet known still counts as
    // the same as its looked-up version.
    return A.Name() == B.Name() && RiotNameOf(A.Server) == RiotNameOf(B.Server) &&
           (A.Id() == 0 || A.Id() == B.Id());
}

// The client's highlights folder becomes the program's (its "screens" the splash folder).
void TakeHighlightsPath()
{
    const std::string Path = TLCUAPI::GetHighlightsPath();
    // A path of zero or one characters is treated as no path; an unchanged path and a missing
    // settings store also skip the write.
    if (Path.size() <= 1 || Path == GamePaths().LCU.Highlights || !HasSettings())
        return;
    Halix::WriteSetting(Settings(), SettingKey::Highlights, Path);
    // Re-applies the current root after the highlights setting changed.
    if (const std::string Root = RootDirectory(); !Root.empty())
        SetRootDirectory(Root);
}

} // namespace

void ResetUserAccountState()
{
    auto& State = AccountState();
    // Taken so a reset cannot interleave with an evaluation in progress.
    const std::lock_guard Guard(State.Lock);
    State.LastPass.clear();
}

namespace {

// Steps 1-5; true when the login was evaluated. Under the account lock.
bool EvaluateUserAccount(TAccountState& State)
{
    // Starts with an empty name; only a successful login query below fills it.
    TAccount Account("", "na", 0);
    bool LoginEvaluated = false;
    const TLCUInfo Info = LCUInfo();
    // A session is queried once: after a success LastPass equals its password, while a failed
    // query leaves LastPass unchanged so the next call retries.
    if (TServiceManager::IsActive(ConditionClientFolderFound) && Info.ClientRunning &&
        Info.Pass != State.LastPass) {
        const bool LoggedIn = TLCUAPI::RetrieveLoginSummonerData(Account);
        bool Replays = false;
        if (LoggedIn) {
            State.LastPass = Info.Pass;
            Halix::Log("User Account (login): " + Account.Name() + " (" + Account.Server + ")");
            TLoLMessageHook::Setup(Info);
            Replays = TLCUAPI::ReplaysAvailable();
            TakeHighlightsPath();
            // The free champion rotation and the login screen changer are not part of this
            // program yet: nothing to reload here.
        }
        // Written on failure too, so a failed query clears LoggedIn and ReplaysAvailable.
        UpdateLCUInfo([&](TLCUInfo& LCU) {
            LCU.LoggedIn = LoggedIn;
            LCU.ReplaysAvailable = Replays;
        });
        LoginEvaluated = true;
    }

    // Fallback when neither the login nor the current default gave a valid account: the persisted
    // summoner name with the client's region and id 0.
    if (!Account.IsValid() && !DefaultAccount().IsValid() && HasSettings()) {
        const std::string Name = Halix::ReadSetting(Settings(), SettingKey::SummonerName);
        if (!Name.empty()) {
            Account = TAccount(Name, GetLCURegion(), 0);
            Halix::Log("User Account (persisted): " + Account.Name() + " (" + Account.Server + ")");
        }
    }
    if (Account.IsValid() && HasSettings())
        Halix::WriteSetting(Settings(), SettingKey::SummonerName, Account.Name());

    // An invalid Account never replaces a valid default. Example: login failed and nothing was
    // persisted, but Current is valid; the condition is false and the default stays.
    if (const TAccount Current = DefaultAccount();
        (Account.IsValid() || !Current.IsValid()) && !SameAccount(Account, Current)) {
        SetDefaultAccount(Account);
        // A default without an id is looked up, and the result is applied only if the default
        // still has the name that was looked up.
        if (TAccount Lookup = DefaultAccount(); Lookup.IsValid() && Lookup.Id() == 0 &&
                                                TLoLAPI::RetrieveSummonerId(Lookup) &&
                                                DefaultAccount().Name() == Lookup.Name())
            SetDefaultAccount(Lookup);
    }
    return LoginEvaluated;
}

} // namespace

void UpdateUserAccount()
{
    auto& State = AccountState();
    bool LoginEvaluated = false;
    {
        // The scope keeps the lock only around the evaluation; the conditions below are set after
        // it is released.
        const std::lock_guard Guard(State.Lock);
        LoginEvaluated = EvaluateUserAccount(State);
    }
    // Outside the lock: these start and stop services, whose listeners may wait for the main thread.
    TServiceManager::SetCondition(ConditionAccountKnown, true);
    // ConditionClientLoggedIn only changes when a login was actually queried in this call.
    if (LoginEvaluated)
        TServiceManager::SetCondition(ConditionClientLoggedIn, LCUInfo().LoggedIn);
}

// ---- TLoLSettingsService ----

namespace {

constexpr const char* WindowModeNotice = "WindowMode";
constexpr const char* UnloadUxNotice = "UnloadUx";
constexpr const char* UnloadUxPreference = "lol-user-experience.data.unloadUxInGameEnabled";

// A notice is shown while none (or this one) is; hidden when its reason has gone.
void ApplyNotice(const char* Key, bool Wanted, const std::string& Text, std::function<void()> OnAccept)
{
    INoticeView* View = NoticeView();
    if (!View)
        return;
    // Only one notice is shown at a time. Example: with the window-mode notice shown, a wanted
    // unload notice waits until that one is hidden at a later run.
    const std::string Shown = View->ShownNotice();
    if (Wanted && Shown.empty())
        View->ShowNotice(Key, Text, std::move(OnAccept));
    else if (!Wanted && Shown == Key)
        View->HideNotice(Key);
}

} // namespace

TLoLSettingsService::TLoLSettingsService()
{
    // A worker thread every 10 s, once both the root and a first client check are known.
    SetThreaded(true);
    SetInterval(10000);
    SetRequiredConditions(ConditionRootFound | ConditionClientChecked);
}

void TLoLSettingsService::ProcessPendingDeletions()
{
    if (!HasSettings())
        return;
    // The typed read is a cheap emptiness test before the list is split.
    const std::string List = Halix::ReadSetting(Settings(), SettingKey::DeleteFiles);
    if (List.empty())
        return;
    std::vector<std::string> Entries = Settings().ReadDelimited("General", "DeleteFiles", '|');
    for (size_t I = Entries.size(); I-- > 0;) {
        const fs::path File = fs::path(Entries[I]);
        std::error_code Error;
        // A file that no longer exists counts as done. If the exists check itself fails, Error is
        // set and the entry stays listed through the next test.
        if (fs::exists(File, Error) && !fs::remove(File, Error)) {
            Halix::Log("Couldn't delete " + Entries[I] + ": " + Error.message());
            continue; // stays listed for the next start
        }
        if (Error)
            continue;
        const fs::path Folder = File.parent_path();
        // fs::remove only deletes an empty directory; any error here is ignored and the entry is
        // still dropped.
        if (!Folder.empty() && fs::is_directory(Folder, Error) && fs::is_empty(Folder, Error))
            fs::remove(Folder, Error);
        Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(I));
    }
    // An emptied list is written as an empty string rather than as zero delimited items.
    if (Entries.empty())
        Halix::WriteSetting(Settings(), SettingKey::DeleteFiles, "");
    else
        Settings().WriteDelimited("General", "DeleteFiles", Entries, '|');
}

void TLoLSettingsService::CheckNotices()
{
    // Both files are small; reading them here keeps the two decisions and the bar in one step.
    const bool FullScreen = ReadGameConfig("General", "WindowMode", "2") == "0";
    // Unless the preference reads "true", the unload notice is not wanted.
    const bool UnloadUx = GetLCUPreference(UnloadUxPreference, "false") == "true";
    // The notice view is only touched inside the synchronized call; the file reads above stay on
    // the worker.
    Halix::SynchronizeFromWorker([&] {
        const std::string WindowText =
            Halix::ReplaceAll(Halix::Translate("Settings.Overlay.WindowModeWarning"), "[window mode]",
                              Halix::Translate("Settings.Overlay.Borderless"));
        // Accepting writes window mode "2", the same value used as the default when the config is
        // read.
        ApplyNotice(WindowModeNotice, FullScreen, WindowText, [] {
            WriteGameConfig("General", "WindowMode", "2");
            WriteGameConfig("General", "UserSetResolution", "1");
        });
        ApplyNotice(
            UnloadUxNotice, UnloadUx,
            "The LoL client is set to automatically close when the game starts, which can increase "
            "performance, but might negatively impact the ability to retrieve stats && record replays. "
            "Change the setting?",
            [] { SetLCUPreference(UnloadUxPreference, "false"); });
    });
}

void TLoLSettingsService::PerformTask()
{
    // exchange returns the previous value, so deletions run on the first run of this service
    // object only.
    if (!FRunOnce.exchange(true))
        ProcessPendingDeletions();
    if (TServiceManager::IsActive(ConditionPlainInstallation))
        CheckRootVersionChanged();
    // Termination is checked between the longer steps so a stopping service does not start the
    // next one.
    if (Terminated())
        return;
    UpdateUserAccount();
    if (Terminated())
        return;
    CheckNotices();

    if (!HasSettings() || !MatchDatabase())
        return;
    const Halix::TDateTime Last = Halix::ReadSetting(Settings(), SettingKey::ItemSetsLastUpdate, {});
    // Program-wide, not the service's: the refresh may outlive this service object.
    static std::atomic<bool> ItemsRefreshing{false};
    // exchange(true) lets only one caller spawn a refresh; the thread sets the flag back to false
    // when the update returns.
    if (Halix::Now() - Last >= std::chrono::hours(24) && !ItemsRefreshing.exchange(true))
        Halix::TManagedThread::Spawn(
            [] {
                if (TDatabase* Database = MatchDatabase())
                    Database->UpdateItems();
                ItemsRefreshing = false;
            },
            nullptr);
}

// ---- TBugsplatRunningService ----

TBugsplatRunningService::TBugsplatRunningService(std::string ProcessName)
    : FProcessName(std::move(ProcessName))
{
    // Main thread every second, and only while ConditionReplayPlaying is set.
    SetThreaded(false);
    SetInterval(1000);
    SetRequiredConditions(ConditionReplayPlaying);
}

void TBugsplatRunningService::PerformTask()
{
    // FProcessInfo is only touched from this main-thread task.
    FProcessInfo = Halix::FindProcess(FProcessName);
    if (!FProcessInfo.Exists)
        return;
    Halix::Log("Crash uploader of the game found while a replay plays");
    // Cleared first: this stops the watch, so the message is shown once.
    TServiceManager::SetCondition(ConditionReplayPlaying, false);
    // Posted: a message box must not run its loop inside this service's timer round.
    Halix::Queue([Text = Halix::Translate("Replays.ReplayBugsplat1") + "\n" +
                         Halix::Translate("Replays.ReplayBugsplat2")] { ShowMessage(Text); });
}

} // namespace Qorva
