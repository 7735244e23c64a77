#pragma once
// The update service: every five minutes it reads the maker's status file (paste service, then
// mirror) and follows it: the update offer for the main window's banner, the flags other areas
// read, the advertisement settings, the home page's featured content and a newer game-version
// table. Once a day it merges the remote badge lists into the built-in ones.
//
// Without a status file (offline, or no address configured) nothing of that changes, and the
// program still works: ConditionUpdateChecked becomes active after the first attempt whatever
// its outcome, so the services that wait for it (game detection) start.
//
// Threads: PerformTask runs on the service's worker; the views are called on the main thread.
#include "Halix/Utils/DateTime.h"
#include "Qorva/Classes/Update.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/StartupSteps.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

struct TFeaturedVideo {
    std::string Id; // a YouTube video id
    std::string Title;
};
struct TFeaturedArticle {
    std::string Link;
    std::string Title;
};
struct TFeaturedReplay {
    int64_t GameId = 0;
    std::string Title;
    std::string Team1; // JSON, passed on as the status file has it
    std::string Team2;
};

// What the home page shows of the status file. A list is set only when the home page must
// rebuild it (its text changed and it has entries); otherwise the page keeps what it shows.
struct THomePageContent {
    std::string CurrentPatch;
    std::string PatchNotes;
    std::string NewsTitle;
    std::string NewsText;
    std::optional<std::vector<TFeaturedVideo>> Videos;
    std::optional<std::vector<TFeaturedArticle>> Articles;
    std::optional<std::vector<TFeaturedReplay>> Replays;
};

// The home page's side of the status file. Main thread.
class IHomePageView {
  public:
    virtual ~IHomePageView() = default;
    virtual void ShowHomePageContent(const THomePageContent& Content) = 0;
    // The badge lists were refreshed: the logo and the advertisement status may change.
    virtual void BadgesRefreshed() = 0;
};
// Installs View (not owned; nullptr removes it).
void SetHomePageView(IHomePageView* View);

// The advertisement slots and switches of the status file, for the advertisement service.
struct TAdvertisementSettings {
    bool ProviderInUse = false; // the "sulvo" block gave the slots
    std::string ClientName;
    std::string ClientUrl;
    std::string IngameName;
    std::string IngameUrl;
    bool VideoAdsEnabled = false;
    std::string VideoReplayUrl;
    int32_t VideoLoadTimeout = 0;
    // "ad_refresh_rate": the advertisement service's interval in seconds; 0 keeps its own.
    int32_t RefreshRateSeconds = 0;
};
TAdvertisementSettings AdvertisementSettings();

// One status file with the defaults filled in.
struct TStatusFile {
    std::string Version = "4.0";
    std::string DisplayVersion = "2.0";
    std::string Installer;
    std::string SilentVersion = "5.0";
    std::string UpdateSilent;
    std::string Update;
    // The packages' digests ("update_silent_sha256", "update_sha256"); a package without one is
    // never downloaded.
    std::string UpdateSilentSha256;
    std::string UpdateSha256;
    std::string CurrentPatch = "?";
    std::string PatchNotes;
    bool SubmitReplayErrors = false;
    bool SubmitMissingSpells = false;
    int32_t ClientVersions = 0;
    TAdvertisementSettings Advertisements;
    std::string NewsTitle;
    std::string NewsText;
    // The arrays' JSON texts ("[]" when missing), compared between rounds.
    std::string FeaturedVideos = "[]";
    std::string FeaturedArticles = "[]";
    std::string FeaturedReplays = "[]";
};

// The status file in Text, or nullopt when it is not a JSON object with "version" (an error
// page of the paste service, say). Missing values take the defaults; the client version number
// and some advertisement values default to the current ones.
std::optional<TStatusFile> ParseStatusFile(std::string_view Text, int32_t CurrentClientVersions,
                                           const TAdvertisementSettings& CurrentAdvertisements);
// The offer of a status file to a program running RunningVersion.
TUpdateOffer UpdateOfferOf(const TStatusFile& Status, std::string_view RunningVersion);
// Whether Text is a game-version table: its first line has more than 18 fields.
bool IsClientVersionTable(std::string_view Text);
// The entries of a featured array's JSON text (elements that are not objects are skipped).
std::vector<TFeaturedVideo> FeaturedVideosOf(std::string_view Json);
std::vector<TFeaturedArticle> FeaturedArticlesOf(std::string_view Json);
std::vector<TFeaturedReplay> FeaturedReplaysOf(std::string_view Json);

struct TUpdateServiceOptions {
    int32_t Interval = 300000;               // ms between status files
    std::chrono::minutes BadgePeriod{1440};  // after a successful badge refresh
    std::function<Halix::TDateTime()> Clock; // Halix::Now when empty
};

class TUpdateService final : public TService {
  public:
    // Threaded; requires ConditionAccountKnown. The first round refreshes the badges.
    explicit TUpdateService(TUpdateServiceOptions Options = {});
    void PerformTask() override;
    // When the next round refreshes the badges.
    Halix::TDateTime UpdateBadgesTime() const;

  private:
    Halix::TDateTime Now() const;
    void RefreshBadges();
    void FollowStatus(const TStatusFile& Status);
    void ShowHomePage(const TStatusFile& Status); // main thread
    void RefreshClientVersions(int32_t Number);

    TUpdateServiceOptions FOptions;
    mutable std::mutex FLock;           // guards FUpdateBadgesTime
    Halix::TDateTime FUpdateBadgesTime; //
    // The featured lists' texts last shown on the home page (main thread).
    std::string FFeaturedVideos;
    std::string FFeaturedArticles;
    std::string FFeaturedReplays;
};

// Creates the update service (the service manager owns it).
TStartupStep UpdateServiceStep();

} // namespace Qorva
