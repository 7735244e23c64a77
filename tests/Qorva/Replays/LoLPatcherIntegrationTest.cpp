// The replay-client patcher against the stand-in release server and a test game installation
// holding release 202 of the tiny game: the replay client is made from the installed game and
// patched back and forth, files come from the installed archives where they are the same and
// are downloaded otherwise, and every fault of the servers ends in a clear error with the replay
// client intact and the patch resumable.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/ZipFileHelper.h"
#include "HeadlessPump.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/LoLPatcher.h"
#include "Qorva/Replays/ReplayClientSetup.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/ReleaseManifest.h"
#include "TestSupport.h"
#include "fakes/FakeReleaseServer.h"
#include "fakes/GameTree.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

using namespace Qorva;
using Fakes::TFakeReleaseServer;
using Fakes::TReleaseFault;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Project identifiers of the fake server's game and locale releases, used to look up release files
// and request counts.
constexpr const char* Game = TFakeReleaseServer::GameProject;
constexpr const char* Locale = TFakeReleaseServer::LocaleProject;

// Records each call the patcher makes on its view, so tests can check what would be shown.
// SetProgress also checks that the position never passes the maximum.
class TRecordingPatcherView final : public ILoLPatcherView {
  public:
    void ShowPatcher(const std::string&) override { ++Shown; }
    void SetStep(const std::string& Text) override { Steps.push_back(Text); }
    void SetProgress(int64_t Position, int64_t Maximum, const std::string& Percent) override
    {
        EXPECT_LE(Position, Maximum);
        LastPercent = Percent;
    }
    void ShowPatchError(const std::string& Text) override { Errors.push_back(Text); }
    void ClosePatcher() override { ++Closed; }
    // Counts of ShowPatcher and ClosePatcher calls; a completed patch in the first test shows and
    // closes once each.
    int Shown = 0, Closed = 0;
    std::vector<std::string> Steps, Errors;
    std::string LastPercent;
};

// A CSV client version table: a header with a release column named proj and one column per locale,
// then rows giving a patch version, its game release, an en_us locale release and a timestamp. Row
// 8.5 maps to game 202 and locale 41, while 8.4 and 8.3 map to 201 and 200, both with locale 40.
std::vector<std::string> VersionTable()
{
    const std::string Header =
        "Version,proj,en_us,fr_fr,en_gb,es_es,de_de,pl_pl,ko_kr,ro_ro,pt_br,el_gr,tr_tr,"
        "it_it,ru_ru,es_mx,en_au,es_ar,ja_jp,timestamp";
    // Sixteen commas leave the sixteen other locale columns empty before the timestamp.
    const std::string Others = ",,,,,,,,,,,,,,,,";
    return {Header, "8.5,202,41" + Others + ",1520000000", "8.4,201,40" + Others + ",1519000000",
            "8.3,200,40" + Others + ",1518000000"};
}

using TEntries = std::map<std::string, std::string>;

// Each test gets a temporary folder with settings and a log, an installed game tree holding game
// release 202 and locale release 41, a started fake release server with the tiny game, and fast
// patcher timings. TearDown resets the global settings that SetUp changed.
class LoLPatcherTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Tests wait through this pump for the patcher's finished callback.
        Pump = TestSupport::HeadlessPump();
        Settings = std::make_unique<TScopedSettings>((Dir / "settings.ini").string());
        Log = std::make_unique<Halix::TLogFile>(Dir.Path().string() + "/", "Test");
        Halix::SetProgramLog(Log.get());
        Tree = std::make_unique<Fakes::TGameTree>(Dir / "games"); // game 8.5.220.3190, locale en_us
        // Only game release 202 and locale release 41 are installed, so files of 200, 201 and
        // locale 40 must be taken from these or downloaded.
        for (const auto& Release : TFakeReleaseServer::TinyGame())
            if (Release.Release == 202 || Release.Release == 41)
                TFakeReleaseServer::WriteInstalledGame(Tree->RootPath(), Release);
        SetRootDirectory(Tree->Root());
        Server.AddTinyGame();
        Server.Start();
        SetDeploymentValue(DeploymentKey::ReleaseServerURL, Server.BaseUrl());
        // TearDown restores the built-in list together with its own revision.
        SetClientVersionList(VersionTable(), 49);
        Client = Dir / "replay client";
        SetReplayClientDirectory(Client.string() + "/");
        TPatcherTimings Fast;
        Fast.HttpTimeoutMs = 2000 * TestSupport::TimeScale(); // a stall: no byte for so long
        // Short retry delays keep the repeated attempts on a failing file fast.
        Fast.FileRetryDelayMs = 10;
        Fast.ListRetryDelayMs = 10;
        TLoLPatcher::SetTimings(Fast);
        SetLoLPatcherView(&View);
    }
    void TearDown() override
    {
        // Cleared first, so that no patcher call can reach View, a member destroyed with the
        // fixture.
        SetLoLPatcherView(nullptr);
        TLoLPatcher::SetTimings({});
        SetDeploymentValue(DeploymentKey::ReleaseServerURL, "");
        SetClientVersionList({}, BuiltInClientVersionsRevision);
        ResetGamePaths();
        Halix::SetProgramLog(nullptr);
    }

    // Starts a patch to Version, or a repair, and pumps for up to 60 s until the finished callback
    // has stored the outcome. Result and Lock are shared pointers captured by value, so the
    // callback stays valid even if it runs after Patch returns. If no outcome came, a default
    // TPatchOutcome is returned.
    TPatchOutcome Patch(const std::string& Version, bool Repair = false)
    {
        auto Result = std::make_shared<std::optional<TPatchOutcome>>();
        auto Lock = std::make_shared<std::mutex>();
        const auto Finished = [Result, Lock](const TPatchOutcome& Outcome) {
            std::lock_guard Guard(*Lock);
            *Result = Outcome;
        };
        if (Repair)
            EXPECT_NE(TLoLPatcher::StartRepair(Finished), nullptr);
        else
            TLoLPatcher::Create(Version, {}, false, Finished);
        const auto Done = [Result, Lock] {
            std::lock_guard Guard(*Lock);
            return Result->has_value();
        };
        EXPECT_TRUE(Pump(Done, 60s)) << "the patch did not end";
        Pump([] { return false; }, 50ms); // the view's last calls
        std::lock_guard Guard(*Lock);
        return Result->value_or(TPatchOutcome{});
    }

    std::string Text(const std::string& Name) const { return TestSupport::ReadAll(Client / Name); }
    // MD5 of a loose file of the replay client, comparable with Content.
    std::string Loose(const std::string& Name) const { return Halix::BytesMD5(Text(Name)); }
    // Every entry of an archive of the replay client with the MD5 of its bytes (failures stay
    // readable); fails the test when it is not an archive.
    TEntries Archive(const std::string& Name) const
    {
        TEntries Entries;
        try {
            const Halix::TZipFile Zip(Client / Name);
            for (const auto& Entry : Zip.Names())
                Entries[Entry] = Halix::BytesMD5(Zip.Read(Entry).value_or("<unreadable>"));
        } catch (const std::exception& Error) {
            ADD_FAILURE() << Name << ": " << Error.what();
        }
        return Entries;
    }
    std::map<std::string, TEntries> AllArchives() const
    {
        std::map<std::string, TEntries> Result;
        // Keyed by file name, holding every .zip directly in the client folder.
        for (const auto& Item : fs::directory_iterator(Client))
            if (Item.path().extension() == ".zip")
                Result[Item.path().filename().string()] = Archive(Item.path().filename().string());
        return Result;
    }
    std::string Raw(const std::string& Identifier, uint32_t Release, const std::string& Path) const
    {
        // The first file with this path in the server's release; a missing path fails the test and
        // gives an empty string.
        for (const auto& File : Server.Release(Identifier, Release)->Files)
            if (File.Path == Path)
                return File.Content;
        ADD_FAILURE() << Path << " is not in release " << Release;
        return {};
    }
    // The MD5 of a file of a release.
    std::string Content(const std::string& Identifier, uint32_t Release, const std::string& Path) const
    {
        return Halix::BytesMD5(Raw(Identifier, Release, Path));
    }
    size_t Downloads(const std::string& Identifier, uint32_t Version, const std::string& Path) const
    {
        // Counts the server's requests for that file, which tells downloaded files apart from
        // those copied out of the installed game.
        return Server.RequestCount(TFakeReleaseServer::FilePath(Identifier, Version, Path));
    }
    void ExpectNoTemporaryFiles() const
    {
        for (const auto& Item : fs::recursive_directory_iterator(Client)) {
            const std::string Name = Item.path().filename().string();
            // Names of staging leftovers: a tmp_ prefix, a .part suffix, or an entry named temp
            // anywhere under the client folder.
            EXPECT_FALSE(Name.starts_with("tmp_") || Name.ends_with(".part") || Name == "temp")
                << Item.path();
        }
    }

    TestSupport::TTempDir Dir;
    TestSupport::TPump Pump;
    std::unique_ptr<TScopedSettings> Settings;
    std::unique_ptr<Halix::TLogFile> Log;
    std::unique_ptr<Fakes::TGameTree> Tree;
    TFakeReleaseServer Server;
    fs::path Client;
    TRecordingPatcherView View;
};

// Paths of files of the tiny game's releases and its en_us locale that the tests follow.
const std::string Skin = "DATA/Characters/Annie/Annie.skn";
const std::string Texture = "DATA/Characters/Annie/Annie.dds";
const std::string Flash = "DATA/Particles/Big Flash.troy";
const std::string Anim = "DATA/Characters/Annie/Annie.anm";
const std::string Strings = "DATA/Menu/Strings_en_US.txt";

} // namespace

TEST_F(LoLPatcherTest, MakesTheReplayClientFromTheGameAndPatchesItBackAndForth)
{
    const TPatchOutcome To200 = Patch("8.3.1.1");
    ASSERT_TRUE(To200.Success) << To200.Error;
    EXPECT_EQ(Text("version.txt"), "200");
    EXPECT_EQ(Text("patch.txt"), "8.3.1.1");
    EXPECT_EQ(Text("locale.txt"), "en_us");
    EXPECT_EQ(View.Shown, 1);
    EXPECT_EQ(View.Closed, 1);
    EXPECT_TRUE(View.Errors.empty());
    ASSERT_FALSE(View.Steps.empty());
    // Three steps in all; the last patches the locale files.
    EXPECT_EQ(View.Steps.front(), "Step 1/3 (Creating the replay client):");
    EXPECT_EQ(View.Steps.back(), "Step 3/3 (Patching the language files):");

    // Release 200's files in its archive; the newer ones hidden in theirs.
    const TEntries A200 = Archive("0.0.0.200.zip");
    EXPECT_EQ(A200.at(Skin), Content(Game, 200, Skin));
    EXPECT_EQ(A200.at(Texture), Content(Game, 200, Texture));
    EXPECT_EQ(A200.at("League of Legends.exe"), Halix::BytesMD5("tiny game client"));
    // A hidden entry keeps its bytes under a path that starts with XATA instead of DATA.
    EXPECT_EQ(Archive("0.0.0.201.zip"),
              (TEntries{{"XATA/Characters/Annie/Annie.skn", Content(Game, 201, Skin)}}));
    const TEntries A202 = Archive("0.0.0.202.zip");
    EXPECT_EQ(A202.at("XATA/Characters/Annie/Annie.dds"), Content(Game, 202, Texture));
    EXPECT_TRUE(A202.contains("XATA/Particles/Big Flash.troy"));
    // The texture's DATA path is gone from 202's archive; only the hidden entry is left.
    EXPECT_FALSE(A202.contains(Texture));
    EXPECT_EQ(Archive("en_us_0.0.0.40.zip").at(Strings), Content(Locale, 40, Strings));
    // ClientZips.txt lists every archive of the client, each ending in CRLF, in exactly this
    // order, including locale 41 although the target's locale is 40.
    EXPECT_EQ(
        Text("ClientZips.txt"),
        "0.0.0.200.zip\r\n0.0.0.201.zip\r\n0.0.0.202.zip\r\nen_us_0.0.0.40.zip\r\nen_us_0.0.0.41.zip\r\n");
    // Loose files the game reads from the folder; the settings fixed up.
    EXPECT_EQ(Text("League of Legends.exe"), "tiny game client");
    EXPECT_EQ(Loose(Strings), Content(Locale, 40, Strings));
    // The default game.cfg must carry these volume and locale settings.
    const std::string Cfg = Text("DATA/CFG/defaults/game.cfg");
    EXPECT_NE(Cfg.find("MasterVolume=0.8"), std::string::npos) << Cfg;
    EXPECT_NE(Cfg.find("MusicVolume=0.5"), std::string::npos) << Cfg;
    EXPECT_NE(Cfg.find("LanguageLocaleRegion=en_us"), std::string::npos) << Cfg;
    // Only what the installed game does not hold was downloaded.
    EXPECT_EQ(Downloads(Game, 200, Skin), 1u);
    EXPECT_EQ(Downloads(Game, 200, Texture), 1u);
    // Zero requests: this file was taken from the installed game instead of downloaded.
    EXPECT_EQ(Downloads(Game, 200, "DATA/Menu/fontconfig_en_US.txt"), 0u);
    EXPECT_EQ(Downloads(Game, 202, Anim), 0u);
    EXPECT_EQ(Downloads(Locale, 40, Strings), 1u);
    ExpectNoTemporaryFiles();

    // Back to 202: everything hidden comes back without a download; 200's files are hidden.
    const TPatchOutcome To202 = Patch("8.5.220.3190");
    ASSERT_TRUE(To202.Success) << To202.Error;
    EXPECT_EQ(Text("version.txt"), "202");
    // The texture and animation come back from their hidden entries in 202's archive, with no
    // request to the server.
    EXPECT_EQ(Archive("0.0.0.202.zip").at(Texture), Content(Game, 202, Texture));
    EXPECT_EQ(Archive("0.0.0.202.zip").at(Anim), Content(Game, 202, Anim));
    EXPECT_EQ(Archive("0.0.0.201.zip").at(Skin), Content(Game, 201, Skin));
    EXPECT_TRUE(Archive("0.0.0.200.zip").contains("XATA/Characters/Annie/Annie.skn"));
    // The loose strings file now matches release 202's locale, 41.
    EXPECT_EQ(Loose(Strings), Content(Locale, 41, Strings));
    EXPECT_EQ(Downloads(Game, 202, Texture), 0u);
    EXPECT_EQ(Downloads(Game, 201, Skin), 0u);
}

TEST_F(LoLPatcherTest, WithEveryFileStagedOnDiskTheClientIsTheSame)
{
    // Only the timeout is carried over from SetUp; the other fields keep TPatcherTimings'
    // defaults.
    TPatcherTimings Staged;
    Staged.HttpTimeoutMs = 2000 * TestSupport::TimeScale();
    Staged.LargeFileBytes = 8; // every entry and download goes through a staging file
    TLoLPatcher::SetTimings(Staged);
    const TPatchOutcome Outcome = Patch("8.3.1.1");
    ASSERT_TRUE(Outcome.Success) << Outcome.Error;
    // The results must equal those of the first test, where files are handled in memory.
    EXPECT_EQ(Archive("0.0.0.200.zip").at(Skin), Content(Game, 200, Skin));
    EXPECT_EQ(Archive("0.0.0.202.zip").at("XATA/Characters/Annie/Annie.anm"), Content(Game, 202, Anim));
    EXPECT_EQ(Loose(Strings), Content(Locale, 40, Strings));
    EXPECT_EQ(Text("League of Legends.exe"), "tiny game client");
    ExpectNoTemporaryFiles();
}

TEST_F(LoLPatcherTest, ADamagedArchiveIsRecreatedFromTheInstalledGameAndTheRepairRestoresFiles)
{
    ASSERT_TRUE(Patch("8.5.220.3190").Success);
    // The 202 archive is overwritten with bytes that are not a zip and the executable is removed,
    // so the repair has to rebuild both.
    TestSupport::WriteAll(Client / "0.0.0.202.zip", "not an archive any more");
    fs::remove(Client / "League of Legends.exe");
    // A repair takes no version and keeps the client's current release, 202.
    ASSERT_TRUE(Patch("", true).Success);
    const TEntries A202 = Archive("0.0.0.202.zip");
    EXPECT_EQ(A202.at(Anim), Content(Game, 202, Anim));
    EXPECT_EQ(A202.at(Flash), Content(Game, 202, Flash));
    EXPECT_EQ(Downloads(Game, 202, Anim), 0u) << "taken from the installed game's archives";
    EXPECT_EQ(Text("League of Legends.exe"), "tiny game client");
    EXPECT_EQ(Text("version.txt"), "202");
}

TEST_F(LoLPatcherTest, AFailedPatchKeepsTheClientIntactAndResumes)
{
    ASSERT_TRUE(Patch("8.5.220.3190").Success);
    // Archive contents after a good patch to 202; every failed patch must leave them unchanged.
    const auto Before = AllArchives();
    const std::string Manifest = TFakeReleaseServer::ManifestPath(Game, 200);
    const std::string File = TFakeReleaseServer::FilePath(Game, 200, Skin);
    struct TCase {
        const char* Name;
        std::string Path;
        TReleaseFault Fault;
    };
    // Each case puts one fault either on the target release's file list or on release 200's skin,
    // then patches to 200.
    const TCase Cases[] = {
        // The target's file list cannot be fetched: nothing may be hidden as if it were empty.
        {"file list 500", Manifest, TReleaseFault::ServerError},
        {"file list cut", Manifest, TReleaseFault::CutBody},
        {"file 404", File, TReleaseFault::NotFound},
        {"file 500", File, TReleaseFault::ServerError},
        {"file stalls", File, TReleaseFault::Stall},
        {"file cut", File, TReleaseFault::CutBody},
        {"file damaged", File, TReleaseFault::DamagedZlib},
    };
    // The stall is 5 s, scaled, longer than SetUp's 2 s HTTP timeout, so a stalled download ends
    // as a timeout.
    Server.SetStallTime(5s * TestSupport::TimeScale());
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Server.SetFault(Case.Path, Case.Fault);
        View.Errors.clear();
        const TPatchOutcome Outcome = Patch("8.3.1.1");
        EXPECT_FALSE(Outcome.Success);
        EXPECT_NE(Outcome.Error.find("Patch error: A file could not be downloaded, please try again later."),
                  std::string::npos)
            << Outcome.Error;
        // The view shows exactly one error, the same as the outcome's.
        EXPECT_EQ(View.Errors, std::vector<std::string>{Outcome.Error});
        // The patch can be resumed, and what the client held is untouched.
        EXPECT_EQ(Text("version.txt"), "200,202");
        EXPECT_EQ(Text("patch.txt"), "8.5.220.3190");
        const auto After = AllArchives();
        for (const auto& [Name, Entries] : Before)
            EXPECT_EQ(After.at(Name), Entries) << Name;
        ExpectNoTemporaryFiles();
        // Clearing the fault means each case fails only by its own fault.
        Server.ClearFaults();
    }

    // With no fault left, the same patch completes.
    const TPatchOutcome Resumed = Patch("8.3.1.1");
    ASSERT_TRUE(Resumed.Success) << Resumed.Error;
    EXPECT_EQ(Text("version.txt"), "200");
    EXPECT_EQ(Archive("0.0.0.200.zip").at(Skin), Content(Game, 200, Skin));
}

TEST_F(LoLPatcherTest, AnAbortedPatchIsFinishedOrRevertedNextTime)
{
    ASSERT_TRUE(Patch("8.5.220.3190").Success);
    // The download of 200's texture hangs; the user aborts.
    Server.SetStallTime(30s);
    Server.SetFault(TFakeReleaseServer::FilePath(Game, 200, Texture), TReleaseFault::Stall);
    auto Result = std::make_shared<std::optional<TPatchOutcome>>();
    auto Lock = std::make_shared<std::mutex>();
    TLoLPatcher::Create("8.3.1.1", {}, false, [Result, Lock](const TPatchOutcome& Outcome) {
        std::lock_guard Guard(*Lock);
        *Result = Outcome;
    });
    // Waits until the texture has been requested, so the abort lands during the download.
    ASSERT_TRUE(Pump(
        [this] { return Server.RequestCount(TFakeReleaseServer::FilePath(Game, 200, Texture)) > 0; }, 30s));
    TLoLPatcher::Abort();
    ASSERT_TRUE(Pump(
        [Result, Lock] {
            std::lock_guard Guard(*Lock);
            return Result->has_value();
        },
        20s))
        << "the abort did not end the download";
    // An abort is reported through Aborted, and no error reaches the view.
    EXPECT_TRUE((*Result)->Aborted);
    EXPECT_TRUE(View.Errors.empty());
    EXPECT_EQ(Text("version.txt"), "200,202");
    Server.ClearFaults();

    // The next patch goes to 201: the aborted one is first reverted (202 is nearer than 200).
    const TPatchOutcome To201 = Patch("8.4.1.1");
    ASSERT_TRUE(To201.Success) << To201.Error;
    EXPECT_EQ(Text("version.txt"), "201");
    EXPECT_EQ(Archive("0.0.0.201.zip").at("DATA/Characters/Ahri/Ahri.skn"),
              Content(Game, 201, "DATA/Characters/Ahri/Ahri.skn"));
    // Release 200's texture stays visible in its archive, while 202's copy is hidden, since the
    // target 201 lies between them.
    EXPECT_EQ(Archive("0.0.0.200.zip").at(Texture), Content(Game, 200, Texture));
    EXPECT_FALSE(Archive("0.0.0.202.zip").contains(Texture));
}

TEST_F(LoLPatcherTest, DownloadsAreCheckedAgainstTheListsSizeAndDigest)
{
    ASSERT_TRUE(Patch("8.5.220.3190").Success);
    // The server's copy of 200's skin is replaced by one of another size, then by one of the
    // same size but other bytes; the list still describes the original.
    const std::string Original = Raw(Game, 200, Skin);
    for (const std::string& Served : {Original + "tail", std::string(Original.size(), 'q')}) {
        Fakes::TProjectRelease Other{Game, 299, {{Skin, 200, Served}}};
        Server.AddRelease(Other);
        // The count is taken per round, because the first round's requests stay in the server's
        // total.
        const size_t Before = Downloads(Game, 200, Skin);
        const TPatchOutcome Outcome = Patch("8.3.1.1");
        EXPECT_FALSE(Outcome.Success);
        EXPECT_NE(Outcome.Error.find(Skin), std::string::npos) << Outcome.Error;
        EXPECT_EQ(Downloads(Game, 200, Skin) - Before, 3u) << "tried three times";
        // A rejected download never becomes an entry in the archive.
        EXPECT_FALSE(Archive("0.0.0.200.zip").contains(Skin));
    }
}

TEST_F(LoLPatcherTest, TooOldAndUnknownVersionsAreRefusedWithTheirReason)
{
    const TPatchOutcome Old = Patch("1.0.0.110");
    EXPECT_FALSE(Old.Success);
    EXPECT_EQ(Old.Error, "Patch error: Replays older than version 1.0.0.114 cannot be played.");
    EXPECT_FALSE(fs::exists(Client / "version.txt"));

    // The table is replaced by one whose 8.24 row gives no releases, and a version.txt is written
    // first so that a client seems to be present.
    SetClientVersionList({VersionTable()[0], "8.24,,,,,,,,,,,,,,,,,,,1543996800"}, 49);
    ASSERT_TRUE(fs::create_directories(Client));
    TestSupport::WriteAll(Client / "version.txt", "202");
    const TPatchOutcome Unknown = Patch("8.24.1");
    EXPECT_FALSE(Unknown.Success);
    // The error names the version that the table cannot resolve.
    EXPECT_NE(Unknown.Error.find("8.24"), std::string::npos) << Unknown.Error;
}

TEST_F(LoLPatcherTest, ArchiveEntriesAndListedPathsLeavingTheClientFolderAreRefused)
{
    // The installed game's archive names a file outside: the creation stops before writing it.
    Fakes::WriteRAFPair(Tree->RootPath() /
                            "RADS/projects/lol_game_client/filearchives/0.0.0.202/Archive_9.raf",
                        {{"../../escaped.txt", "escaped"}});
    // The patch to 200 creates the client from the installed game, including the added archive
    // whose one entry is named ../../escaped.txt.
    const TPatchOutcome Outcome = Patch("8.3.1.1");
    EXPECT_FALSE(Outcome.Success);
    EXPECT_NE(Outcome.Error.find("outside the replay client folder"), std::string::npos) << Outcome.Error;
    // Neither the test folder nor the game tree gains the escaped file.
    EXPECT_FALSE(fs::exists(Dir / "escaped.txt"));
    EXPECT_FALSE(fs::exists(Dir / "games" / "escaped.txt"));

    // A list of loose files to delete that points outside deletes nothing there.
    fs::create_directories(Client / "DATA" / "Old");
    TestSupport::WriteAll(Client / "DATA" / "Old" / "a.bin", "a");
    TestSupport::WriteAll(Dir / "victim.txt", "keep me");
    // ExtractedFiles.txt lists loose files to delete, separated by CRLF: one inside the client,
    // one relative path leaving it, and one absolute path.
    TestSupport::WriteAll(Client / "ExtractedFiles.txt",
                          "DATA/Old/a.bin\r\n../victim.txt\r\n/" + (Dir / "victim.txt").string() + "\r\n");
    // DeleteOldLooseFiles is called directly, with a context that names only the client folder.
    TPatchContext Context;
    Context.Folder = Client;
    DeleteOldLooseFiles(Context);
    EXPECT_TRUE(fs::exists(Dir / "victim.txt"));
    // The emptied DATA/Old folder is removed along with its file, and so is the list itself.
    EXPECT_FALSE(fs::exists(Client / "DATA" / "Old"));
    EXPECT_FALSE(fs::exists(Client / "ExtractedFiles.txt"));
}

TEST_F(LoLPatcherTest, AGarenaInstallationBecomesAReplayClientToo)
{
    Fakes::TGameTreeOptions Options;
    Options.Layout = Fakes::TLayout::Garena;
    const Fakes::TGameTree Garena(Dir / "garena", Options); // game 8.5.220.3190
    // In this layout the game files lie loose under Game in the tree's root.
    const fs::path GameFolder = Garena.RootPath() / "Game";
    // Release 202 as Garena lays it out: loose files, one of them inside a zip archive of the
    // game folder; a sound bank of another language is left out.
    for (const auto& Release : TFakeReleaseServer::TinyGame()) {
        if (Release.Identifier != Game || Release.Release != 202)
            continue;
        for (const auto& File : Release.Files) {
            if (File.Path == "League of Legends.exe")
                continue; // the tree's own executable (it carries the installed version)
            if (File.Path == Anim) {
                // The animation is stored only in DATA/Packed.zip, which Commit writes to disk.
                Halix::TZipFile Packed(GameFolder / "DATA" / "Packed.zip");
                Packed.Add(File.Path, File.Content);
                Packed.Commit();
                continue;
            }
            fs::create_directories((GameFolder / File.Path).parent_path());
            TestSupport::WriteAll(GameFolder / File.Path, File.Content);
        }
    }
    // A French voice bank that the en_us client must not copy; the check below expects no
    // DATA/Sounds folder at all.
    fs::create_directories(GameFolder / "DATA/Sounds/FMOD/VO/fr_FR");
    TestSupport::WriteAll(GameFolder / "DATA/Sounds/FMOD/VO/fr_FR/Annie.fsb", "fr");
    SetRootDirectory(Garena.Root());

    const TPatchOutcome Outcome = Patch("8.5.220.3190");
    ASSERT_TRUE(Outcome.Success) << Outcome.Error;
    EXPECT_EQ(Text("version.txt"), "202");
    EXPECT_EQ(Text("locale.txt"), "en_us");
    // 202's archive holds exactly these three entries, taken from the loose files and from
    // Packed.zip.
    EXPECT_EQ(Archive("0.0.0.202.zip"), (TEntries{{Texture, Content(Game, 202, Texture)},
                                                  {Anim, Content(Game, 202, Anim)},
                                                  {Flash, Content(Game, 202, Flash)}}));
    // With 202 as the target, the older releases' entries stay under DATA in their own archives.
    EXPECT_EQ(Archive("0.0.0.201.zip"), (TEntries{{Skin, Content(Game, 201, Skin)}}));
    EXPECT_EQ(Archive("0.0.0.200.zip").at("DATA/CFG/defaults/game.cfg"),
              Content(Game, 200, "DATA/CFG/defaults/game.cfg"));
    // The client gets a game.cfg both in Config and in DATA/CFG.
    EXPECT_TRUE(fs::exists(Client / "Config" / "game.cfg"));
    EXPECT_TRUE(fs::exists(Client / "DATA" / "CFG" / "game.cfg"));
    EXPECT_TRUE(fs::exists(Client / "League of Legends.exe"));
    EXPECT_FALSE(fs::exists(Client / "DATA" / "Sounds"));
    ExpectNoTemporaryFiles();
    // The animation came out of Packed.zip, not from the server.
    EXPECT_EQ(Downloads(Game, 202, Anim), 0u);
}
