/*
 * Runs the replay-client patcher on its own managed thread and reports to a window through
 * ILoLPatcherView. Create ends the patcher the window showed, registers the new one in GCurrent,
 * queues the description and starts the thread. Execute builds a TRun, which fills a TPatchContext
 * (folder, release server, version list, progress sink), creates the client layout when
 * version.txt is empty, applies each planned step with PatchClient and finally writes patch.txt.
 * Window calls go only through ToView, which queues them on the main thread. GLock guards GCurrent
 * and GTimings, and FOnFinished receives the outcome once the run object is gone.
 */
#include "Qorva/Replays/LoLPatcher.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ZipFileHelper.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/PatchPlan.h"
#include "Qorva/Replays/ProjectPatch.h"
#include "Qorva/Replays/ReplayClientSetup.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLTables.h"
#include "Qorva/Utils/ReleaseManifest.h"
#include "Qorva/Utils/StartupSteps.h"

#include <cmath>
#include <mutex>
#include <typeinfo>

namespace Qorva {

namespace {

// Read when the queued call runs on the main thread, not when it is queued, so calls queued before
// SetLoLPatcherView(nullptr) reach no view.
std::atomic<ILoLPatcherView*> GView{nullptr};
std::mutex GLock;                // guards the two below
TLoLPatcher* GCurrent = nullptr; // the patcher the window shows
TPatcherTimings GTimings;

// Runs Call with the view on the main thread, after everything queued before.
void ToView(std::function<void(ILoLPatcherView&)> Call)
{
    Halix::QueueFromWorker([Call = std::move(Call)] {
        if (ILoLPatcherView* View = GView.load())
            Call(*View);
    });
}

std::string AppText(const std::string& Text)
{
    return Halix::ReplaceAll(Text, "[AppName]", ApplicationName);
}

using TKind = TPatchError::TKind;

// What the window says after "Patch error: ".
std::string ErrorText(const TPatchError& Error)
{
    // For CannotAccess the detail is the file name placed inside the message; Download, NoSpace
    // and InvalidArchive append it in parentheses; OutsideFolder and Other show the detail alone.
    const std::string Detail = Error.what();
    switch (Error.Kind()) {
    case TKind::CannotAccess:
        return Halix::ReplaceAll(
            AppText(
                Halix::Translate("LoLPatcher.CannotAccessError",
                                 "[filename] can't be opened because it is being used by another process. "
                                 "Please make sure [AppName] has access to the file and try again.")),
            "[filename]", Detail);
    case TKind::Download:
        return Halix::Translate("LoLPatcher.CannotDownloadError",
                                "A file could not be downloaded, please try again later.") +
               " (" + Detail + ")";
    case TKind::NoSpace:
        return Halix::Translate("LoLPatcher.NotEnoughSpaceError",
                                "Failed to write a file to disk. There might not be enough space left.") +
               " (" + Detail + ")";
    case TKind::InvalidArchive:
        return Halix::Translate("LoLPatcher.InvalidRAFFile", "Invalid RAF file.") + " (" + Detail + ")";
    case TKind::OutsideFolder:
    case TKind::Other:
        break;
    }
    return Detail;
}

// A missing or unreadable file reads as "", so callers treat it like an empty file.
std::string ReadTrimmed(const std::filesystem::path& FileName)
{
    return Halix::Trim(Halix::ReadTextFile(FileName).value_or(""));
}

void WriteText(const std::filesystem::path& FileName, const std::string& Text)
{
    // Every failed write is reported as NoSpace with the path, whatever the actual cause.
    if (!Halix::WriteFileAtomically(FileName, Text))
        throw TPatchError(TKind::NoSpace, FileName.string());
}

} // namespace

void SetLoLPatcherView(ILoLPatcherView* View)
{
    GView.store(View);
}

std::string TLoLPatcher::VersionStr(int64_t Release)
{
    return TReleaseManifest::VersionStr(Release);
}

void TLoLPatcher::SetTimings(const TPatcherTimings& Timings)
{
    std::lock_guard Lock(GLock);
    GTimings = Timings;
}

TLoLPatcher::TLoLPatcher(std::string TargetVersion, std::string ReplayName, bool DoRepair,
                         TFinished OnFinished)
    : TManagedThread(true, {}, {}), FTargetVersion(std::move(TargetVersion)),
      FReplayName(std::move(ReplayName)), FDoRepair(DoRepair), FOnFinished(std::move(OnFinished))
{
}

// The view call is queued before the thread starts, and ToView runs calls in order, so ShowPatcher
// always reaches the window before any progress or step text from this patcher.
TLoLPatcher* TLoLPatcher::Create(const std::string& TargetVersion, const std::string& ReplayName,
                                 bool DoRepair, TFinished OnFinished)
{
    auto* Patcher = new TLoLPatcher(TargetVersion, ReplayName, DoRepair, std::move(OnFinished));
    {
        // The window shows one patcher: a new one ends the one it showed.
        std::lock_guard Lock(GLock);
        // Done under GLock together with the replacement. The old patcher's Execute then finds
        // GCurrent pointing at the new one and leaves it alone.
        Halix::TThreadManager::TerminateThread(GCurrent);
        GCurrent = Patcher;
    }
    const std::string Description = AppText(
        Halix::Translate(DoRepair ? "LoLPatcher.RepairDescription" : "LoLPatcher.Description1",
                         DoRepair ? "[AppName] repairs the replay client, a separate copy of the game "
                                    "that plays replays of older game versions."
                                  : "This replay was recorded with an older version of the game. [AppName] "
                                    "installs that version as a separate replay client, which leaves your "
                                    "game untouched.") +
        "\n\n" +
        Halix::Translate("LoLPatcher.Description2",
                         "Only the files that differ are downloaded; the replay starts when the patch "
                         "is done."));
    ToView([Description](ILoLPatcherView& View) { View.ShowPatcher(Description); });
    Patcher->TManagedThread::Start();
    return Patcher;
}

// version.txt holds "To" after a finished patch or "To,From" during one, and only the first field
// is used: "190,185" gives release 190. Returns nullptr when the text is missing, the release is
// not positive, or no version belongs to it.
TLoLPatcher* TLoLPatcher::StartRepair(TFinished OnFinished)
{
    const std::string Text = ReadTrimmed(std::filesystem::path(ReplayClientDirectory()) / "version.txt");
    const auto Fields = Halix::Split(Text, ',');
    const auto Release = Fields.empty() ? std::nullopt : Halix::ParseInt64(Halix::Trim(Fields[0]));
    if (!Release || *Release <= 0)
        return nullptr;
    const std::string Version = TClientVersions(ClientVersionList()).VersionForRelease(*Release);
    if (Version.empty())
        return nullptr;
    return Create(Version, {}, true, std::move(OnFinished));
}

// Only marks the current patcher terminated; its run notices this at the next CheckStop and
// reports Aborted.
void TLoLPatcher::Abort()
{
    Halix::Log("Replay patching: aborted");
    std::lock_guard Lock(GLock);
    Halix::TThreadManager::TerminateThread(GCurrent);
}

// ---- One run of the patcher ----

class TLoLPatcher::TRun final : public IPatchProgress {
  public:
    // Timings are copied once under GLock, so a SetTimings call during the run takes effect only
    // for the next patcher.
    explicit TRun(TLoLPatcher& Patcher) : P(Patcher)
    {
        std::lock_guard Lock(GLock);
        Timings = GTimings;
    }

    TPatchOutcome Execute();

    // ---- IPatchProgress ----
    void Progress(int64_t Amount) override
    {
        std::lock_guard Lock(FProgressLock);
        FCurrent += Amount;
        // The window is refreshed at every 1/200 of the way and at the end.
        if (FCurrent - FLastUpdate > FMax / 200 || FCurrent >= FMax) {
            FLastUpdate = FCurrent;
            ShowProgress();
        }
    }
    void SetMaxProgress(int64_t Current, int64_t Max) override
    {
        std::lock_guard Lock(FProgressLock);
        FCurrent = Current;
        // Max is clamped to at least 1, so ShowProgress never divides by zero.
        FMax = std::max<int64_t>(Max, 1);
        FLastUpdate = Current;
        ShowProgress();
    }
    void AddPlannedWork(int64_t Amount) override
    {
        std::lock_guard Lock(FProgressLock);
        // Keeps the bar's current fraction while the work grows. For example, 30 of 100 done gives
        // Done 0.3, and adding 140 gives FMax 140 / 0.7 = 200 and FCurrent 60. When nothing is
        // done yet, or the bar is full, it starts over at 0 of Amount.
        const double Done = FMax > 1 ? static_cast<double>(FCurrent) / static_cast<double>(FMax) : 0.0;
        if (Done <= 0.0 || Done >= 1.0) {
            FCurrent = 0;
            FMax = std::max<int64_t>(Amount, 1);
        } else {
            FMax = std::max<int64_t>(static_cast<int64_t>(static_cast<double>(Amount) / (1.0 - Done)), 1);
            FCurrent = std::max<int64_t>(FMax - Amount, 0);
        }
        FLastUpdate = FCurrent;
        ShowProgress();
    }

  private:
    void ShowProgress() // holding FProgressLock
    {
        // Progress can overshoot FMax, so the position is clamped; 1 of 3 shows as 33%.
        const int64_t Position = std::min(FCurrent, FMax);
        const auto Percent = static_cast<int64_t>(
            std::llround(100.0 * static_cast<double>(Position) / static_cast<double>(FMax)));
        ToView([Position, Max = FMax, Percent](ILoLPatcherView& View) {
            View.SetProgress(Position, Max, std::to_string(Percent) + "%");
        });
    }
    void ResetProgress()
    {
        std::lock_guard Lock(FProgressLock);
        FCurrent = 0;
        FMax = 1;
        FLastUpdate = 0;
        ToView([](ILoLPatcherView& View) { View.SetProgress(0, 100, "  0%"); });
    }
    // Produces text such as "Step 2/4 (Patching the game files):". FStep and FMaxStep are read at
    // this moment, so Execute must raise FMaxStep before the first title is shown.
    void SetStepTitle(const std::string& Key, const std::string& Default)
    {
        ResetProgress();
        const std::string Text = Halix::Translate("LoLPatcher.Step", "Step") + " " +
                                 std::to_string(P.FStep.load()) + "/" + std::to_string(P.FMaxStep.load()) +
                                 " (" + Halix::Translate(Key, Default) + "):";
        ToView([Text](ILoLPatcherView& View) { View.SetStep(Text); });
    }
    void NextStep() { ++P.FStep; }
    void CheckStop() const
    {
        // Thrown as a Download error only to unwind the run; Execute then sees Terminated and
        // discards this text.
        if (P.Terminated())
            throw TPatchError(TKind::Download, "Aborted");
    }

    void CreateReplayClient();
    void PatchClient(int64_t From, int64_t To);
    void PatchLocales(int64_t From, int64_t To);
    void FixGameSettings();

  public:
    // What one run works with (the run object lives only inside Execute).
    TLoLPatcher& P;
    TPatcherTimings Timings;
    std::unique_ptr<TReleaseServer> Server;
    std::unique_ptr<TClientVersions> Versions;
    TPatchContext Context;

  private:
    std::mutex FProgressLock;
    int64_t FCurrent = 0, FMax = 1, FLastUpdate = 0;
};

// The extra step exists only when the client has to be created, so it is counted here rather than
// in Execute's planning.
void TLoLPatcher::TRun::CreateReplayClient()
{
    const TGamePaths Paths = GamePaths();
    ++P.FMaxStep;
    SetStepTitle("LoLPatcher.CreatingStructure", "Creating the replay client");
    if (Paths.IsGarena)
        CreateGarenaLayout(Context, *Versions, Paths);
    else
        CreatePublisherLayout(Context, *Versions, Paths);
    NextStep();
}

void TLoLPatcher::TRun::FixGameSettings()
{
    // The locale comes from locale.txt and is written even when that file is empty or missing.
    // Each of the two config files is handled only if it exists.
    const std::string Locale = ReadTrimmed(Context.Folder / "locale.txt");
    for (const char* Name : {"DATA/CFG/defaults/game.cfg", "DATA/CFG/game.cfg"}) {
        const std::filesystem::path FileName = Context.Folder / Name;
        if (!Halix::FileExists(FileName))
            continue;
        Halix::TIniFile Config(FileName.string());
        static const std::pair<const char*, const char*> Volumes[] = {{"MasterVolume", "1.0"},
                                                                      {"MusicVolume", "0.5"},
                                                                      {"SfxVolume", "1.0"},
                                                                      {"VoiceVolume", "0.5"},
                                                                      {"AnnouncerVolume", "0.5"}};
        bool Ok = true;
        for (const auto& [Key, Default] : Volumes)
            Ok = Config.WriteString("Volume", Key, Config.ReadString("Volume", Key, Default)) && Ok;
        Ok = Config.WriteString("General", "LanguageLocaleRegion", Locale) && Ok;
        if (!Ok)
            throw TPatchError(TKind::NoSpace, FileName.string());
    }
}

// Falls back to English when the locale has no release for the target version.
void TLoLPatcher::TRun::PatchLocales(int64_t From, int64_t To)
{
    std::string Locale = ReadTrimmed(Context.Folder / "locale.txt");
    if (Locale.empty())
        Locale = "en_us";
    // LocaleRelease throws TPatchError when a locale has no release, and this lambda turns that
    // into 0.
    const auto Release = [this](const std::string& L, int64_t Client) -> int64_t {
        try {
            return Versions->LocaleRelease(L, Client);
        } catch (const TPatchError&) {
            return 0; // no release of that locale for this version: English stands in
        }
    };
    // Three cases. If the locale exists at To, it is patched From→To. If it is missing at both
    // From and To, en_us is patched From→To. If it exists at From but not at To, en_us is
    // installed from scratch (0→To).
    if (Release(Locale, To) > 0)
        PatchProject(Context, Versions->LocaleRelease(Locale, From), Versions->LocaleRelease(Locale, To),
                     "lol_game_client_" + Locale);
    else if (Release(Locale, From) <= 0)
        PatchProject(Context, Versions->LocaleRelease("en_us", From), Versions->LocaleRelease("en_us", To),
                     "lol_game_client_en_us");
    else
        PatchProject(Context, 0, Versions->LocaleRelease("en_us", To), "lol_game_client_en_us");
}

void TLoLPatcher::TRun::PatchClient(int64_t From, int64_t To)
{
    // Writing "To,From" before any file changes lets the next run hand this text to PlanPatches
    // and resume the patch. A repair leaves the file untouched.
    if (!Context.Repair)
        WriteText(Context.Folder / "version.txt", std::to_string(To) + "," + std::to_string(From));
    SetStepTitle("LoLPatcher.PatchingClientFiles", "Patching the game files");
    PatchProject(Context, From, To, "lol_game_client");
    CheckStop();
    NextStep();
    FixGameSettings();

    SetStepTitle("LoLPatcher.PatchingLocales", "Patching the language files");
    PatchLocales(From, To);
    CheckStop();
    NextStep();

    // Example, From 150 and To 200: the zips are rebuilt because From ≤ 182; there is no merge
    // because To > 182; there is no extract or delete step because neither From nor To is below
    // 115. A repair has From -1, so only To counts here.
    if (To <= 182 || (From >= 0 && From <= 182)) {
        Halix::DeleteQuietly(Context.Folder / "0.1.0.0.zip");
        RebuildClientZips(Context);
        if (To > 114 && To <= 182)
            MergeSmallArchives(Context, To, *Versions);
    }
    // These two branches use the same conditions as Execute's FMaxStep count, so the "Step n/m"
    // totals match the steps actually taken.
    if (To < 115) {
        SetStepTitle("LoLPatcher.ExtractingFiles", "Extracting files");
        ExtractLooseFiles(Context, To, *Versions, *this);
        CheckStop();
        NextStep();
    } else if (From >= 0 && From < 115) {
        SetStepTitle("LoLPatcher.DeletingOldFiles", "Deleting old files");
        DeleteOldLooseFiles(Context);
        NextStep();
    }
    // Only the bare "To" marks the step as finished.
    WriteText(Context.Folder / "version.txt", std::to_string(To));
}

TPatchOutcome TLoLPatcher::TRun::Execute()
{
    TPatchOutcome Outcome;
    Halix::Log("Replay patching: Target version: " + P.FTargetVersion);
    ResetProgress();
    try {
        if (CompareClientVersions(P.FTargetVersion, "1.0.0.114") <= 0)
            throw TPatchError(TKind::Other,
                              Halix::ReplaceAll(Halix::Translate("LoLPatcher.ReplayTooOld",
                                                                 "Replays older than version [patch] "
                                                                 "cannot be played."),
                                                "[patch]", "1.0.0.114"));
        // A directory given with a trailing separator has no filename after lexically_normal, so
        // parent_path strips that separator.
        Context.Folder = std::filesystem::path(ReplayClientDirectory()).lexically_normal();
        if (!Context.Folder.has_filename())
            Context.Folder = Context.Folder.parent_path();
        Context.GameRoot = RootDirectory();
        Context.Repair = P.FDoRepair;
        Context.Stop = P.StopToken();
        Context.Progress = this;
        if (!Halix::ForceDirectories(Context.Folder))
            throw TPatchError(TKind::CannotAccess, "\"" + Context.Folder.string() + "\"");
        Server = std::make_unique<TReleaseServer>(ReleaseServerBase(), Timings, P.StopToken());
        Context.Server = Server.get();
        Versions = std::make_unique<TClientVersions>(ClientVersionList());

        const std::filesystem::path VersionFile = Context.Folder / "version.txt";
        // An empty or missing version.txt means no replay client exists yet.
        if (ReadTrimmed(VersionFile).empty())
            CreateReplayClient();
        CheckStop();
        Context.Zips.Load(Context.Folder);

        const int64_t Target = Versions->ReleaseOf(P.FTargetVersion);
        // A repair is a single step from -1, which skips every From-based clean-up in PatchClient.
        std::vector<TPatchStep> Steps = P.FDoRepair ? std::vector<TPatchStep>{{-1, Target}}
                                                    : PlanPatches(ReadTrimmed(VersionFile), Target);
        // More than one planned step means an interrupted patch is resumed first, and two more
        // step numbers are reserved for it.
        if (Steps.size() > 1) {
            Halix::Log("Replay patching: finishing aborted patching first");
            P.FMaxStep += 2;
        }
        for (const auto& Step : Steps)
            if (Step.To < 115 || (Step.From >= 0 && Step.From < 115))
                ++P.FMaxStep;
        for (const auto& Step : Steps) {
            PatchClient(Step.From, Step.To);
            CheckStop();
        }
        // Written only after every step has succeeded.
        WriteText(Context.Folder / "patch.txt", P.FTargetVersion);
        Outcome.Success = true;
    } catch (const TPatchError& Error) {
        Outcome.Error = ErrorText(Error);
    } catch (const Halix::TZipError& Error) {
        Outcome.Error = Error.what();
    } catch (const std::bad_alloc&) {
        Outcome.Error = Halix::Translate("LoLPatcher.NotEnoughRAMError",
                                         "Patching failed. Not enough RAM to complete an operation.");
    } catch (const std::filesystem::filesystem_error& Error) {
        // Filesystem errors are shown as "cannot be opened" for their first path.
        Outcome.Error = ErrorText(TPatchError(TKind::CannotAccess, "\"" + Error.path1().string() + "\""));
    } catch (const std::exception& Error) {
        // Other exceptions add their type name so they can be told apart in the log.
        Outcome.Error = std::string(Error.what()) + " (" + typeid(Error).name() + ")";
    }
    // Checked even after success or an error: an abort drops the error and closes the window
    // instead of reporting it.
    if (P.Terminated()) {
        Outcome.Success = false;
        Outcome.Aborted = true;
        Outcome.Error.clear();
        ToView([](ILoLPatcherView& View) { View.ClosePatcher(); });
        return Outcome;
    }
    if (!Outcome.Success) {
        Halix::Log("Replay patching: Patch error: " + Outcome.Error);
        // The log keeps the untranslated prefix; the window gets the translated one.
        Outcome.Error = Halix::Translate("LoLPatcher.PatchError", "Patch error") + ": " + Outcome.Error;
        ToView([Text = Outcome.Error](ILoLPatcherView& View) { View.ShowPatchError(Text); });
        return Outcome;
    }
    ToView([](ILoLPatcherView& View) { View.ClosePatcher(); });
    // Only a normal patch started for a replay goes on to play it.
    if (!P.FDoRepair && !P.FReplayName.empty())
        Outcome.Playback = StartReplay(P.FReplayName, true);
    return Outcome;
}

// TRun lives in its own scope, so its server and version list are destroyed before GCurrent is
// cleared and FOnFinished runs.
void TLoLPatcher::Execute()
{
    TPatchOutcome Outcome;
    {
        TRun Run(*this);
        Outcome = Run.Execute();
    }
    {
        std::lock_guard Lock(GLock);
        // A newer patcher registered by Create keeps its place.
        if (GCurrent == this)
            GCurrent = nullptr;
    }
    if (FOnFinished)
        FOnFinished(Outcome);
}

// At startup this installs the hook that starts a patcher for a replay. At shutdown it removes the
// hook and clears the view, so window calls still queued find no view.
TStartupStep ReplayPatcherStep()
{
    return {"replay patcher",
            [] {
                SetReplayPatcherStart([](const std::string& Version, const std::string& ReplayName) {
                    TLoLPatcher::Create(Version, ReplayName, false);
                });
                return std::string();
            },
            [] {
                SetReplayPatcherStart({});
                SetLoLPatcherView(nullptr);
            }};
}

} // namespace Qorva
