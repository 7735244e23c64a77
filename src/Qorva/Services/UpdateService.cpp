/*
 * Reads the maker's status and badge files and spreads them over the program. Each round of
 * PerformTask refreshes the badges when they are due, then fetches and parses the status file.
 * FollowStatus then stores the advertisement settings and remote flags, and applies the update
 * offer and home page content on the main thread. It fetches a game-version table when the status
 * names a higher revision. The parsing and conversion functions need no service. GHomePage and
 * GAdvertisements are shared between the worker and the main thread, the latter under
 * GAdvertisementLock.
 */
#include "Qorva/Services/UpdateService.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/MakerServices.h"

#include <algorithm>
#include <atomic>

namespace Qorva {

namespace {

// A game-version table is a few kilobytes; more is not one.
constexpr size_t MaxClientVersionBytes = 1 << 20;
// More entries than a home page can show are not meant for it.
constexpr size_t MaxFeaturedEntries = 100;

// The installed home page, read by the worker and the main thread; not owned.
std::atomic<IHomePageView*> GHomePage{nullptr};
// Guards GAdvertisements, written by the worker through SetAdvertisementSettings and read by
// AdvertisementSettings from any thread.
std::mutex GAdvertisementLock;
TAdvertisementSettings GAdvertisements;

void SetAdvertisementSettings(const TAdvertisementSettings& Value)
{
    std::lock_guard Guard(GAdvertisementLock);
    GAdvertisements = Value;
}

// The objects of a featured array, at most MaxFeaturedEntries.
std::vector<Halix::TJson> FeaturedEntries(std::string_view Json)
{
    std::vector<Halix::TJson> Result;
    const auto Doc = Halix::JsonParse(Json);
    if (!Doc || !Doc->is_array())
        return Result;
    for (const auto& Element : *Doc) {
        // Only objects count toward the cap: an array of 150 objects yields the first 100.
        // Unparsable text, or text that is not an array, yields none.
        if (Result.size() == MaxFeaturedEntries)
            break;
        if (Element.is_object())
            Result.push_back(Element);
    }
    return Result;
}

// The game-version table from the maker's web service, or empty.
std::string FetchClientVersionTable()
{
    const std::string Base = MakerServiceURL();
    // Without a configured address nothing is fetched, and the absence is logged once.
    if (Base.empty()) {
        LogUnconfiguredOnce("Game-version table", DeploymentKey::MakerServiceURL);
        return {};
    }
    auto Client = Halix::NewHttpClient();
    Client.HandleRedirects = true;
    // Ties the request to the worker's stop token.
    Client.SetStopToken(Halix::CurrentStopToken());
    std::string Body;
    bool TooLarge = false;
    const auto Response = Client.Get(Base + "/assets/scripts/client_ver.txt", [&](std::string_view Data) {
        // The chunk that would pass the limit is not appended and the callback returns false. With
        // 1,048,000 bytes held, a 1,000-byte chunk makes 1,049,000 > 1,048,576.
        TooLarge = Body.size() + Data.size() > MaxClientVersionBytes;
        if (!TooLarge)
            Body.append(Data);
        return !TooLarge;
    });
    // Checked before the response, so a transfer cut off by the limit is logged as too large
    // rather than with the response's error.
    if (TooLarge) {
        Halix::Log("Failed retrieving the game-version table (larger than " +
                   std::to_string(MaxClientVersionBytes) + " bytes)");
        return {};
    }
    if (!Response.Ok()) {
        Halix::Log("Failed retrieving the game-version table (" + Response.Error + ")");
        return {};
    }
    return Body;
}

} // namespace

void SetHomePageView(IHomePageView* View)
{
    GHomePage.store(View);
}

TAdvertisementSettings AdvertisementSettings()
{
    std::lock_guard Guard(GAdvertisementLock);
    return GAdvertisements;
}

std::optional<TStatusFile> ParseStatusFile(std::string_view Text, int32_t CurrentClientVersions,
                                           const TAdvertisementSettings& CurrentAdvertisements)
{
    const Halix::TJson Doc = Halix::JsonParseObject(Text);
    // A text without "version", an empty answer included, gives nothing, and the caller then
    // changes no setting.
    if (!Halix::JsonExists(Doc, "version"))
        return std::nullopt;
    TStatusFile S;
    auto Str = [&Doc](std::string_view Key, std::string_view Default) {
        return Halix::JsonStr(Doc, Key, Default);
    };
    // Each Str call falls back to the struct's own default, so a missing "currentPatch", say,
    // keeps "?".
    S.Version = Str("version", S.Version);
    S.DisplayVersion = Str("display_version", S.DisplayVersion);
    S.Installer = Str("installer", "");
    S.SilentVersion = Str("silent_version", S.SilentVersion);
    S.UpdateSilent = Str("update_silent", "");
    S.Update = Str("update", "");
    // Digests are lowercased, so one written in upper case gives the same text as one in lower
    // case.
    S.UpdateSilentSha256 = Halix::LowerCase(Str("update_silent_sha256", ""));
    S.UpdateSha256 = Halix::LowerCase(Str("update_sha256", ""));
    S.CurrentPatch = Str("currentPatch", S.CurrentPatch);
    S.PatchNotes = Str("patchNotes", "");
    S.SubmitReplayErrors = Halix::JsonBool(Doc, "submitReplayErrors");
    S.SubmitMissingSpells = Halix::JsonBool(Doc, "submitMissingSpells");
    // Defaulting to the current revision means a status without "clientVersions" never asks for a
    // new table, since FollowStatus fetches only for a higher number.
    S.ClientVersions = Halix::JsonInt(Doc, "clientVersions", CurrentClientVersions);

    TAdvertisementSettings& Ads = S.Advertisements;
    // Copying the current settings first matters only for VideoLoadTimeout, which keeps its value
    // when the status has none; every other field is set below.
    Ads = CurrentAdvertisements;
    if (const Halix::TJson* Provider = Halix::JsonFind(Doc, "sulvo"); Provider && Provider->is_object()) {
        Ads.ProviderInUse = true;
        Ads.ClientName = Halix::JsonStr(*Provider, "client.name");
        Ads.ClientUrl = Halix::JsonStr(*Provider, "client.url");
        Ads.IngameName = Halix::JsonStr(*Provider, "ingame.name");
        Ads.IngameUrl = Halix::JsonStr(*Provider, "ingame.url");
    } else {
        // Without the provider block the names are cleared, and the URLs come from
        // "adRotation.client[0].url" and "adRotation.ingame[0].url".
        Ads.ProviderInUse = false;
        Ads.ClientName.clear();
        Ads.IngameName.clear();
        Ads.ClientUrl = Halix::JsonStr(Doc, "adRotation.client[0].url");
        Ads.IngameUrl = Halix::JsonStr(Doc, "adRotation.ingame[0].url");
    }
    Ads.VideoAdsEnabled = Halix::JsonBool(Doc, "videoAds.enabled");
    Ads.VideoReplayUrl = Str("videoAds.replayUrl", "");
    Ads.VideoLoadTimeout =
        Halix::JsonInt(Doc, "videoAds.loadTimeout", CurrentAdvertisements.VideoLoadTimeout);
    // A negative or missing rate becomes 0.
    Ads.RefreshRateSeconds = std::max(0, Halix::JsonInt(Doc, "ad_refresh_rate", 0));

    S.NewsTitle = Str("featuredNews.title", "");
    S.NewsText = Str("featuredNews.text", "");
    // The arrays are kept as JSON text, so ShowHomePage can compare them with the previous
    // round's.
    S.FeaturedVideos = Halix::JsonDump(Halix::JsonArray(Doc, "featuredVids"));
    S.FeaturedArticles = Halix::JsonDump(Halix::JsonArray(Doc, "featuredArticles"));
    S.FeaturedReplays = Halix::JsonDump(Halix::JsonArray(Doc, "featuredReplays"));
    return S;
}

TUpdateOffer UpdateOfferOf(const TStatusFile& Status, std::string_view RunningVersion)
{
    TUpdateOffer O;
    O.LatestVersion = Status.Version;
    O.DisplayVersion = Status.DisplayVersion;
    O.InstallerPage = Status.Installer;
    // A newer status version makes an update available. A running version at or above
    // SilentVersion picks the silent package: running "5.1" against "5.0" takes UpdateSilent and
    // its digest, while "4.9" takes Update and UpdateSha256.
    O.UpdateAvailable = Halix::CompareVersions(Status.Version, RunningVersion) > 0;
    O.SilentUpdate = Halix::CompareVersions(RunningVersion, Status.SilentVersion) >= 0;
    O.UpdateUrl = O.SilentUpdate ? Status.UpdateSilent : Status.Update;
    O.UpdateSha256 = O.SilentUpdate ? Status.UpdateSilentSha256 : Status.UpdateSha256;
    return O;
}

bool IsClientVersionTable(std::string_view Text)
{
    // Only the first line counts, up to the first CR or LF (the whole text when there is neither).
    // 19 comma-separated fields, that is 18 commas, are the fewest that pass.
    const size_t End = Text.find_first_of("\r\n");
    return Halix::Split(Text.substr(0, End), ',').size() > 18;
}

std::vector<TFeaturedVideo> FeaturedVideosOf(std::string_view Json)
{
    std::vector<TFeaturedVideo> Result;
    for (const auto& E : FeaturedEntries(Json))
        Result.push_back({Halix::JsonStr(E, "id"), Halix::JsonStr(E, "title")});
    return Result;
}

std::vector<TFeaturedArticle> FeaturedArticlesOf(std::string_view Json)
{
    std::vector<TFeaturedArticle> Result;
    for (const auto& E : FeaturedEntries(Json))
        Result.push_back({Halix::JsonStr(E, "link"), Halix::JsonStr(E, "title")});
    return Result;
}

std::vector<TFeaturedReplay> FeaturedReplaysOf(std::string_view Json)
{
    std::vector<TFeaturedReplay> Result;
    for (const auto& E : FeaturedEntries(Json)) {
        // A team is passed on as the JSON of its value, whatever its type; a missing team gives an
        // empty string.
        auto Team = [&E](const char* Key) {
            const Halix::TJson* Value = Halix::JsonFind(E, Key);
            return Value ? Halix::JsonDump(*Value) : std::string();
        };
        Result.push_back(
            {Halix::JsonInt64(E, "id"), Halix::JsonStr(E, "title"), Team("team1"), Team("team2")});
    }
    return Result;
}

TUpdateService::TUpdateService(TUpdateServiceOptions Options) : FOptions(std::move(Options))
{
    SetThreaded(true);
    SetInterval(FOptions.Interval);
    SetRequiredConditions(ConditionAccountKnown);
    // Due at once, so the first round refreshes the badges.
    FUpdateBadgesTime = Now();
}

Halix::TDateTime TUpdateService::Now() const
{
    // Clock lets the time be supplied from outside; without it the real time is used.
    return FOptions.Clock ? FOptions.Clock() : Halix::Now();
}

Halix::TDateTime TUpdateService::UpdateBadgesTime() const
{
    std::lock_guard Guard(FLock);
    return FUpdateBadgesTime;
}

void TUpdateService::PerformTask()
{
    // Badges come first. Each step below checks for termination, so a stopping worker skips what
    // remains, the condition included.
    if (Now().Ms >= UpdateBadgesTime().Ms)
        RefreshBadges();
    if (Halix::CurrentThreadTerminated())
        return;

    const std::string Text = TRemoteConfig::GetStatus();
    if (Halix::CurrentThreadTerminated())
        return;
    // The current revision and advertisement settings fill the values the status lacks. An empty
    // Text is not logged.
    if (const auto Status = ParseStatusFile(Text, ClientVersionsRevision(), AdvertisementSettings()))
        FollowStatus(*Status);
    else if (!Text.empty())
        Halix::Log("Status file ignored (no \"version\")");
    if (Halix::CurrentThreadTerminated())
        return;
    // Also after a failed attempt: without the maker's service the program must still detect
    // games, and the services waiting for this condition do that.
    TServiceManager::SetCondition(ConditionUpdateChecked, true);
}

void TUpdateService::RefreshBadges()
{
    const std::string Text = TRemoteConfig::GetBadges();
    // Only a document counts as a refresh: an empty or garbled answer is tried again next round.
    const auto Doc = Halix::JsonParse(Text);
    if (!Doc || !Doc->is_object()) {
        if (!Text.empty())
            Halix::Log("Badge file ignored (not a JSON object)");
        return;
    }
    {
        std::lock_guard Guard(FLock);
        // The next refresh is set before merging and only for a parsed object, so a failed fetch
        // is retried next round (five minutes by default) instead of a day later.
        FUpdateBadgesTime = Now() + FOptions.BadgePeriod;
    }
    const int32_t Added = MergeBadges(*Doc);
    Halix::Log("Badges refreshed (" + std::to_string(Added) + " added)");
    if (!Halix::CurrentThreadTerminated())
        Halix::SynchronizeFromWorker([] {
            if (IHomePageView* View = GHomePage.load())
                View->BadgesRefreshed();
        });
}

void TUpdateService::FollowStatus(const TStatusFile& Status)
{
    // Settings and flags are stored on the worker before the offer, so other areas read the new
    // values even when the service stops before the main-thread step.
    SetAdvertisementSettings(Status.Advertisements);
    SetRemoteFlags(Status.SubmitReplayErrors, Status.SubmitMissingSpells);
    const TUpdateOffer Offer = UpdateOfferOf(Status, ProgramVersion);
    if (Halix::CurrentThreadTerminated())
        return;
    // The offer and the home page are applied on the main thread, so ShowHomePage touches the
    // FFeatured texts only there.
    Halix::SynchronizeFromWorker([this, &Offer, &Status] {
        TUpdate::ApplyOffer(Offer);
        ShowHomePage(Status);
    });
    // A table is fetched only for a revision higher than the one in use: 12 against 11 fetches, 11
    // against 11 does not.
    if (Status.ClientVersions > ClientVersionsRevision())
        RefreshClientVersions(Status.ClientVersions);
}

void TUpdateService::ShowHomePage(const TStatusFile& Status)
{
    THomePageContent C;
    C.CurrentPatch = Status.CurrentPatch;
    C.PatchNotes = Status.PatchNotes;
    C.NewsTitle = Status.NewsTitle;
    C.NewsText = Status.NewsText;
    // An unchanged list is not rebuilt, and an empty one leaves the page as it is.
    auto Changed = [](std::string& Remembered, const std::string& Text, bool HasEntries) {
        // Remembered changes only for a list that is shown, so after a round with an empty list
        // the previously shown text still counts as current.
        if (Text == Remembered || !HasEntries)
            return false;
        Remembered = Text;
        return true;
    };
    if (auto Videos = FeaturedVideosOf(Status.FeaturedVideos);
        Changed(FFeaturedVideos, Status.FeaturedVideos, !Videos.empty()))
        C.Videos = std::move(Videos);
    if (auto Articles = FeaturedArticlesOf(Status.FeaturedArticles);
        Changed(FFeaturedArticles, Status.FeaturedArticles, !Articles.empty()))
        C.Articles = std::move(Articles);
    if (auto Replays = FeaturedReplaysOf(Status.FeaturedReplays);
        Changed(FFeaturedReplays, Status.FeaturedReplays, !Replays.empty()))
        C.Replays = std::move(Replays);
    // Without an installed view nothing is shown.
    if (IHomePageView* View = GHomePage.load())
        View->ShowHomePageContent(C);
}

void TUpdateService::RefreshClientVersions(int32_t Number)
{
    const std::string Text = FetchClientVersionTable();
    if (Halix::CurrentThreadTerminated())
        return;
    if (!IsClientVersionTable(Text)) {
        // The list stays; the next round tries again.
        if (!Text.empty())
            Halix::Log("Game-version table " + std::to_string(Number) + " ignored (18 fields or fewer)");
        return;
    }
    // The table is saved first. A failed write leaves the list and the setting at the old
    // revision, so the next round, still seeing a higher number, tries again.
    const std::string FileName = DataDirectory() + "client_ver.txt";
    if (!Halix::WriteFileAtomically(FileName, Text)) {
        // Without the file the next start would fall back to the built-in table.
        Halix::Log("Game-version table " + std::to_string(Number) + " not saved (" + FileName + ")");
        return;
    }
    // The list is replaced only after the file holds the same text.
    SetClientVersionList(Halix::SplitLines(Text), Number);
    if (HasSettings())
        Halix::WriteSetting(Settings(), SettingKey::ClientVersions, Number);
    Halix::Log("Game-version table " + std::to_string(Number) + " in use");
}

TStartupStep UpdateServiceStep()
{
    return {"update service",
            [] {
                new TUpdateService();
                return std::string();
            },
            {}};
}

} // namespace Qorva
