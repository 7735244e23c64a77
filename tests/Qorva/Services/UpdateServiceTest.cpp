// Reading the status file: versions, silent updates, defaults, the game-version table rule and
// the featured lists.
#include "Qorva/Services/UpdateService.h"

#include <gtest/gtest.h>

namespace {

using namespace Qorva;

// Each case gives the running version and a status file whose single '%' is replaced by the shared
// address block. Versions compare as numbers, not text: 5.10.0 is newer than 5.9.0, and 10.0 is
// newer than 5.9.0. The silent flag depends only on the running version reaching silent_version,
// whether or not an update is offered. With 5.9 against 5.9.0 no update is offered, yet the
// running version passes the default silent_version, so Silent is true. The address and digest
// then follow Silent.
TEST(StatusFileTest, VersionsCompareNumericallyAndChooseTheAddressAndDigest)
{
    struct TCase {
        const char* Running;
        const char* Json;
        bool Available;
        bool Silent;
        const char* Url;
    };
    const char* Addresses = R"("update": "http://u/full.exe", "update_sha256": "AA",
                               "update_silent": "http://u/silent.exe", "update_silent_sha256": "bb")";
    const TCase Cases[] = {
        {"5.9.0", R"({"version": "5.9.0", "silent_version": "6.0", %})", false, false, "http://u/full.exe"},
        {"5.9.0", R"({"version": "5.10.0", "silent_version": "6.0", %})", true, false, "http://u/full.exe"},
        {"5.9.0", R"({"version": "5.9", %})", false, true, "http://u/silent.exe"}, // silent_version 5.0
        {"5.9.0", R"({"version": "5.9.1", "silent_version": "5.9.0", %})", true, true, "http://u/silent.exe"},
        {"5.9.0", R"({"version": "10.0", "silent_version": "5.10", %})", true, false, "http://u/full.exe"},
        {"4.1", R"({"version": "v5.0.0b", %})", true, false,
         "http://u/full.exe"}, // default silent_version 5.0
    };
    for (const auto& C : Cases) {
        std::string Json = C.Json;
        // The block holds both addresses and digests, so every case exercises the choice between
        // them.
        Json.replace(Json.find('%'), 1, Addresses);
        // As the next test shows, the second argument becomes ClientVersions when the file gives
        // none; the third holds the advertisement settings currently in use.
        const auto Status = ParseStatusFile(Json, 48, {});
        ASSERT_TRUE(Status) << Json;
        const TUpdateOffer Offer = UpdateOfferOf(*Status, C.Running);
        EXPECT_EQ(Offer.UpdateAvailable, C.Available) << Json;
        EXPECT_EQ(Offer.SilentUpdate, C.Silent) << Json;
        EXPECT_EQ(Offer.UpdateUrl, C.Url) << Json;
        // The file gives the full digest as "AA" but "aa" is expected, so the digest must come
        // back in lower case.
        EXPECT_EQ(Offer.UpdateSha256, C.Silent ? "bb" : "aa") << Json;
    }
}

TEST(StatusFileTest, WithoutVersionItIsIgnoredAndMissingKeysTakeTheirDefaults)
{
    // Empty text, HTML, JSON without "version", a top-level array and a truncated object must all
    // give no status.
    for (const char* Text : {"", "<html>502</html>", R"({"error": "paste not found"})", "[1, 2]", "{"})
        EXPECT_FALSE(ParseStatusFile(Text, 48, {})) << Text;

    TAdvertisementSettings Current;
    Current.VideoLoadTimeout = 7000;
    Current.ClientName = "old";
    // The file has only a version and an adRotation client, so every other key falls back.
    // VideoLoadTimeout keeps the current 7000 because videoAds is absent, while ClientName is
    // reset to empty rather than kept from Current.
    const auto S = ParseStatusFile(
        R"({"version": "5.9.0", "adRotation": {"client": [{"url": "http://ad/c"}]}})", 51, Current);
    ASSERT_TRUE(S);
    EXPECT_EQ(S->DisplayVersion, "2.0");
    EXPECT_EQ(S->CurrentPatch, "?");
    EXPECT_EQ(S->ClientVersions, 51);
    EXPECT_FALSE(S->SubmitReplayErrors);
    EXPECT_EQ(S->FeaturedVideos, "[]");
    EXPECT_FALSE(S->Advertisements.ProviderInUse);
    EXPECT_EQ(S->Advertisements.ClientUrl, "http://ad/c");
    EXPECT_EQ(S->Advertisements.ClientName, "");
    EXPECT_EQ(S->Advertisements.VideoLoadTimeout, 7000);

    // A "sulvo" block marks the provider in use, and its client URL wins over adRotation's.
    // loadTimeout 300 replaces the current 7000, and a negative refresh rate of -5 ends up as 0.
    const auto P =
        ParseStatusFile(R"({"version": "1", "ad_refresh_rate": -5, "videoAds": {"loadTimeout": 300},
        "adRotation": {"client": [{"url": "http://ad/c"}]},
        "sulvo": {"client": {"name": "c", "url": "http://s/c"}, "ingame": {"name": "i", "url": "http://s/i"}}})",
                        48, Current);
    ASSERT_TRUE(P);
    EXPECT_TRUE(P->Advertisements.ProviderInUse);
    EXPECT_EQ(P->Advertisements.ClientUrl, "http://s/c");
    EXPECT_EQ(P->Advertisements.IngameName, "i");
    EXPECT_EQ(P->Advertisements.VideoLoadTimeout, 300);
    EXPECT_EQ(P->Advertisements.RefreshRateSeconds, 0);
}

// Only the first line is counted. Eighteen fields followed by a 20-field data line fails, while 19
// fields passes, also with a CRLF ending and a second line of empty fields. HTML with no commas
// never qualifies.
TEST(StatusFileTest, AGameVersionTableNeedsMoreThanEighteenFieldsInItsFirstLine)
{
    const std::string Eighteen = "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r";
    EXPECT_FALSE(IsClientVersionTable(""));
    EXPECT_FALSE(IsClientVersionTable(Eighteen + "\n1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"));
    EXPECT_TRUE(IsClientVersionTable(Eighteen + ",s"));
    EXPECT_TRUE(IsClientVersionTable(Eighteen + ",s\r\n8.24,,"));
    EXPECT_FALSE(IsClientVersionTable("<html>" + std::string(100, ' ') + "</html>"));
}

TEST(StatusFileTest, FeaturedEntriesSkipWhatIsNotAnObject)
{
    // The 3 and the "x" are dropped, but an object without an id is still kept, so two entries
    // remain.
    const auto Videos = FeaturedVideosOf(R"([{"id": "abc", "title": "T"}, 3, "x", {"title": "no id"}])");
    ASSERT_EQ(Videos.size(), 2u);
    EXPECT_EQ(Videos[0].Id, "abc");
    EXPECT_EQ(Videos[1].Title, "no id");
    // The id is larger than a 32-bit signed integer can hold. The team values are kept as compact
    // JSON text, whether they are objects or arrays.
    const auto Replays = FeaturedReplaysOf(
        R"([{"id": 3512345678, "title": "Final", "team1": {"name": "A"}, "team2": ["x"]}])");
    ASSERT_EQ(Replays.size(), 1u);
    EXPECT_EQ(Replays[0].GameId, 3512345678);
    EXPECT_EQ(Replays[0].Team1, R"({"name":"A"})");
    EXPECT_EQ(Replays[0].Team2, R"(["x"])");
    EXPECT_TRUE(FeaturedArticlesOf("not json").empty());
    std::string Many = "[";
    for (int I = 0; I < 1000; ++I)
        Many += std::string(I ? "," : "") + R"({"link": "l"})";
    // A thousand entries are cut to the first hundred.
    EXPECT_EQ(FeaturedArticlesOf(Many + "]").size(), 100u);
}

} // namespace
