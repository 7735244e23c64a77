// The patcher's decisions before it touches a file: the change list between two releases, which
// interrupted patch is finished first, the client version table (target and locale releases)
// and the package lines taken from outside.
#include "Qorva/Replays/PatchPlan.h"

#include <gtest/gtest.h>

using namespace Qorva;

namespace {

// Additional marks an entry that overrides the release's listing for that path. The trailing
// braces leave the last member at its default.
TPackageEntry Entry(std::string Path, std::string Version, int64_t Size, bool Additional = false)
{
    return {std::move(Path), std::move(Version), Size, Additional, {}};
}

// "+path" for a present change, "-path" for an absent one, per version.
std::map<std::string, std::vector<std::string>> Summary(const TChangeList& Changes)
{
    std::map<std::string, std::vector<std::string>> Result;
    for (const auto& [Version, List] : Changes)
        for (const auto& Change : List)
            Result[Version].push_back((Change.Present ? "+" : "-") + Change.FileName + ":" +
                                      std::to_string(Change.Size));
    return Result;
}

std::vector<std::string> VersionTable()
{
    // CSV text: the header holds Version, proj (the release number), seventeen locale columns and
    // timestamp. Rows follow newest first, and NoOther fills the sixteen locales after en_us with
    // blanks.
    std::string Header = "Version,proj";
    for (const char* Locale :
         {"en_us", "fr_fr", "en_gb", "es_es", "de_de", "pl_pl", "ko_kr", "ro_ro", "pt_br", "el_gr", "tr_tr",
          "it_it", "ru_ru", "es_mx", "en_au", "es_ar", "ja_jp"})
        Header += std::string(",") + Locale;
    const std::string NoOther = ",,,,,,,,,,,,,,,,";
    // 8.5 drops one comma from NoOther because it fills fr_fr as well. 8.3 leaves even en_us
    // blank, which the nearest-lower-row lookup relies on.
    return {Header + ",timestamp", "8.5, 302, 41, 71" + NoOther.substr(1) + ",1520000000",
            "8.4, 300, 40" + NoOther + ",1519000000", "8.3, 290, " + NoOther + ",1518000000",
            "8.2, 280, 30" + NoOther + ",1517000000"};
}

} // namespace

TEST(PatchPlanTest, ChangeListAddsWhatIsNewAndHidesWhatMovedOrWent)
{
    const std::vector<TPackageEntry> Old = {Entry("DATA/same.bin", "0.0.0.200", 10),
                                            Entry("DATA/moved.bin", "0.0.0.200", 20),
                                            Entry("DATA/gone.bin", "0.0.0.201", 30)};
    const std::vector<TPackageEntry> New = {Entry("DATA/same.bin", "0.0.0.200", 10),
                                            Entry("DATA/moved.bin", "0.0.0.202", 2048),
                                            Entry("DATA/new.bin", "0.0.0.202", 1024)};
    // false means an update from Old rather than a repair.
    const auto Changes = BuildChangeList(Old, New, false);
    const std::map<std::string, std::vector<std::string>> Expected = {
        {"0.0.0.200", {"-DATA/moved.bin:0"}},
        {"0.0.0.201", {"-DATA/gone.bin:30"}},
        {"0.0.0.202", {"+DATA/moved.bin:2048", "+DATA/new.bin:1024"}},
    };
    EXPECT_EQ(Summary(Changes), Expected);
    // 3 is expected whether or not the 30-byte removal counts, since 2048 + 1024 is 3072 bytes.
    // ChangeCount counts every entry of every version, removals included: 1 + 1 + 2.
    EXPECT_EQ(PlannedKilobytes(Changes), 3);
    EXPECT_EQ(ChangeCount(Changes), 4u);

    // Repairing lists every file of the new release; an additional entry replaces its old one.
    EXPECT_EQ(Summary(BuildChangeList({}, New, true)),
              (std::map<std::string, std::vector<std::string>>{
                  {"0.0.0.200", {"+DATA/same.bin:10"}},
                  {"0.0.0.202", {"+DATA/moved.bin:2048", "+DATA/new.bin:1024"}}}));
    // The additional gone.bin entry, size 31, replaces its old listing. same.bin and moved.bin,
    // which are missing from the new list, are removed with their old sizes 10 and 20, not the 0 a
    // moved file got above.
    EXPECT_EQ(Summary(BuildChangeList(Old, {Entry("DATA/gone.bin", "0.0.0.201", 31, true)}, false)),
              (std::map<std::string, std::vector<std::string>>{
                  {"0.0.0.200", {"-DATA/moved.bin:20", "-DATA/same.bin:10"}}, // by path
                  {"0.0.0.201", {"+DATA/gone.bin:31"}}}));
}

TEST(PatchPlanTest, InterruptedPatchesAreResumedRevertedOrFinishedFirst)
{
    struct TCase {
        const char* VersionText;
        int64_t Target;
        std::vector<std::pair<int64_t, int64_t>> Steps;
    };
    // One number in the text is a settled release; two mean an interrupted patch between them. If
    // the target is in the pair, one step goes from the other release of the pair to it. Otherwise
    // the move toward the nearer end is completed first (292 is 2 from 290 and 10 from 300; 299 is
    // 1 from 300), then a second step reaches the target. Text that cannot be read gives a From of
    // -1.
    const TCase Cases[] = {
        {"290", 300, {{290, 300}}},
        {"300,290", 300, {{290, 300}}},             // resumed
        {"290,300", 300, {{290, 300}}},             // going back to where it came from
        {"300,290", 292, {{300, 290}, {290, 292}}}, // 290 nearer: back to it first
        {"300,290", 299, {{290, 300}, {300, 299}}}, // 300 nearer: finish it first
        {"damaged", 300, {{-1, 300}}},
        {"", 300, {{-1, 300}}},
    };
    for (const auto& Case : Cases) {
        std::vector<std::pair<int64_t, int64_t>> Steps;
        for (const auto& Step : PlanPatches(Case.VersionText, Case.Target))
            Steps.emplace_back(Step.From, Step.To);
        EXPECT_EQ(Steps, Case.Steps) << Case.VersionText << " -> " << Case.Target;
    }
}

TEST(PatchPlanTest, ClientVersionTableGivesTargetRepairAndLocaleReleases)
{
    const TClientVersions Versions(VersionTable());
    // Only the major.minor prefix is matched against the Version column, so 8.5.220.3190 finds the
    // 8.5 row and its release 302.
    EXPECT_EQ(Versions.ReleaseOf("8.5.220.3190"), 302);
    EXPECT_EQ(Versions.ReleaseOf("8.4.1.1"), 300);
    EXPECT_EQ(Versions.ReleaseOf("8.1.1.1"), 280); // older than the table: its oldest line
    EXPECT_EQ(Versions.VersionForRelease(300), "8.4");
    // 295 lies between the releases of 8.3 (290) and 8.4 (300) and is answered with 8.4, the next
    // release up.
    EXPECT_EQ(Versions.VersionForRelease(295), "8.4");
    EXPECT_EQ(Versions.VersionForRelease(280), "8.2");

    EXPECT_EQ(Versions.LocaleRelease("en_us", 302), 41);
    EXPECT_EQ(Versions.LocaleRelease("en_us", 290), 30); // no entry for 290: the nearest lower one
    EXPECT_EQ(Versions.LocaleRelease("en_us", 999), 41); // above the newest: the newest
    // A release of -1 passes through unchanged.
    EXPECT_EQ(Versions.LocaleRelease("en_us", -1), -1);
    EXPECT_EQ(Versions.LocaleRelease("fr_fr", 302), 71);
    EXPECT_TRUE(Versions.KnowsLocale("ja_jp"));
    EXPECT_FALSE(Versions.KnowsLocale("xx_yy"));
    // Returns the exception text so the messages can be compared, or "no error" when nothing is
    // thrown.
    const auto Message = [&Versions](const std::string& Locale, int64_t Release) {
        try {
            Versions.LocaleRelease(Locale, Release);
        } catch (const TPatchError& Error) {
            return std::string(Error.what());
        }
        return std::string("no error");
    };
    // fr_fr has a value only in the 8.5 row, so 300 finds nothing at or below it. 24 is below
    // every release. An unknown locale gets its own message.
    EXPECT_EQ(Message("fr_fr", 300), "Invalid game version: 300");
    EXPECT_EQ(Message("en_us", 24), "Invalid game version: 24");
    EXPECT_EQ(Message("xx_yy", 300), "Invalid locale: xx_yy");

    // A version the table has no release for cannot be patched to, and says so.
    const TClientVersions Empty({VersionTable()[0], "8.24,,,,,,,,,,,,,,,,,,,1543996800"});
    EXPECT_THROW(Empty.ReleaseOf("8.24.1"), TPatchError);
}

TEST(PatchPlanTest, PackageLinesFromOutsideAreReadOrRefused)
{
    // The path kept is the part after files/ with .compressed removed, and spaces stay. Version is
    // the release folder and Size is the fourth comma field.
    const auto Line = ParsePackageLine(
        "/projects/lol_game_client/releases/0.0.1.142/files/DATA/a b.bin.compressed,BIN_0x,0,100,0");
    ASSERT_TRUE(Line);
    EXPECT_EQ(Line->Path, "DATA/a b.bin");
    EXPECT_EQ(Line->Version, "0.0.1.142");
    EXPECT_EQ(Line->Size, 100);
    EXPECT_FALSE(Line->Additional);
    // A trailing AME field sets Additional.
    EXPECT_TRUE(ParsePackageLine("/projects/x/releases/0.0.1.142/files/a.bin.compressed,BIN_0x,0,7,0,AME")
                    ->Additional);
    // Refused: parent-directory steps, an absolute path after files/, a negative size, a release
    // folder that is not a version, and a line with no fields.
    for (const char* Bad : {
             "/projects/x/releases/0.0.1.142/files/../../evil.dll.compressed,BIN_0x,0,1,0",
             "/projects/x/releases/0.0.1.142/files//etc/passwd.compressed,BIN_0x,0,1,0",
             "/projects/x/releases/0.0.1.142/files/a.bin.compressed,BIN_0x,0,-5,0",
             "/projects/x/releases/not.a.version/files/a.bin.compressed,BIN_0x,0,1,0",
             "garbage",
         })
        EXPECT_FALSE(ParsePackageLine(Bad)) << Bad;

    // Blocks are separated by a blank line, and each holds a versions list, an identifier and
    // package lines.
    const std::string Resource =
        "versions: 300, 302\nidentifier: lol_game_client\n"
        "/projects/lol_game_client/releases/0.0.1.44/files/DATA/x.bin.compressed,BIN_0x,0,5,0\n"
        "\nversions: 302\nidentifier: lol_game_client_en_us\n"
        "/projects/lol_game_client_en_us/releases/0.0.0.41/files/DATA/y.bin.compressed,"
        "BIN_0x,0,6,0\n";
    // Only lines from blocks whose versions include the release and whose identifier matches
    // exactly are returned, with AME appended. The en_us block is not taken for its prefix, and
    // 301 matches no block.
    EXPECT_EQ(
        AdditionalManifestEntries(Resource, 302, "lol_game_client"),
        std::vector<std::string>{
            "/projects/lol_game_client/releases/0.0.1.44/files/DATA/x.bin.compressed,BIN_0x,0,5,0,AME"});
    EXPECT_TRUE(AdditionalManifestEntries(Resource, 301, "lol_game_client").empty());
    EXPECT_EQ(AdditionalManifestEntries(Resource, 302, "lol_game_client_en_us").size(), 1u);
}

TEST(PatchPlanTest, LooseFilesAndHiddenNames)
{
    // ShouldExtract is true for the executable, the CFG, Menu and LEVELS paths, and
    // SplashScreen.dds. It accepts Data/Menu but refuses an all-lowercase data/menu, character
    // files and other images.
    for (const char* Path : {"League of Legends.exe", "DATA/CFG/defaults/game.cfg", "DATA/Menu/x.txt",
                             "Data/Menu/x.txt", "LEVELS/Map1/a.bin", "DATA/Images/SplashScreen.dds"})
        EXPECT_TRUE(ShouldExtract(Path)) << Path;
    for (const char* Path : {"DATA/Characters/Annie/Annie.skn", "DATA/Images/Other.dds", "data/menu/x.txt"})
        EXPECT_FALSE(ShouldExtract(Path)) << Path;
    // HiddenName replaces the first character of the path with the given letter.
    EXPECT_EQ(HiddenName("DATA/a.bin", 'X'), "XATA/a.bin");
    EXPECT_EQ(HiddenName("DATA/a.bin", 'Y'), "YATA/a.bin");
}
