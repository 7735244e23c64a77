// The stand-in release server as the patcher sees it: the program's HTTP client, the manifest
// reader, inflating, and the archive reader over an installed game written from a release.
#include "Halix/Utils/General.h"
#include "Halix/Utils/Http.h"
#include "Qorva/Replays/RAFFile.h"
#include "Qorva/Utils/ReleaseManifest.h"
#include "TestSupport.h"
#include "fakes/FakeReleaseServer.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace Qorva;
using Fakes::TFakeReleaseServer;
using Fakes::TReleaseFault;
namespace fs = std::filesystem;

namespace {

// base + "/releases/live/projects/" + Identifier + "/releases/" + version + "/files/" + path
// (spaces as "%20") + ".compressed", taken from a package line the way the patcher takes it.
std::string FileUrlOf(const std::string& Base, const std::string& Line)
{
    std::string Path = Line.substr(0, Line.find(".compressed,") + 11);
    // Each pass searches again from the start, which ends because the inserted "%20" holds no
    // space; "a b c" becomes "a%20b%20c".
    for (size_t At = Path.find(' '); At != std::string::npos; At = Path.find(' '))
        Path.replace(At, 1, "%20");
    // The cut line starts with "/projects/", so only the "/releases/live" prefix is added to the
    // base.
    return Base + "/releases/live" + Path;
}

// Each call makes a new client, so no connection or state carries over between fetches; the read
// time-out is in milliseconds.
Halix::THttpResponse Fetch(const std::string& Url, int32_t ReadTimeout = 10000)
{
    auto Client = Halix::NewHttpClient();
    Client.ReadTimeout = ReadTimeout;
    Client.AcceptEncoding.clear(); // the files are zlib streams themselves, not encoded answers
    return Client.Get(Url);
}

} // namespace

// For every release, the manifest is fetched and read, its package lines must equal the fake's
// own, and each listed file must download, inflate to the manifest's size and match its MD5
// digest.
TEST(FakeReleaseServerTest, ServesEveryReleaseInTheServersLayout)
{
    TFakeReleaseServer Server;
    Server.AddTinyGame();
    Server.Start();
    for (const auto& Release : TFakeReleaseServer::TinyGame()) {
        const auto Answer =
            Fetch(Server.BaseUrl() + "/releases/live/projects/" + Release.Identifier + "/releases/" +
                  TReleaseManifest::VersionStr(Release.Release) + "/releasemanifest");
        ASSERT_TRUE(Answer.Ok()) << Answer.Error;
        const TReleaseManifest Manifest(Answer.Body);
        // The test relies on the package lines coming out in the same order as Files(), since
        // Lines[I] is paired with Files()[I] below.
        const auto Lines = Manifest.ToPackageManifest(Release.Identifier);
        ASSERT_EQ(Lines, Fakes::PackageLines(Release.Identifier, Release.Files));
        for (size_t I = 0; I < Lines.size(); ++I) {
            const auto& Entry = Manifest.Files()[I].Entry;
            const auto File = Fetch(FileUrlOf(Server.BaseUrl(), Lines[I]));
            ASSERT_TRUE(File.Ok()) << Lines[I] << ": " << File.Error;
            // The manifest's size is passed with the stream; a stream that cannot be inflated
            // yields an empty optional, which the next assertion catches.
            const auto Content = Halix::DecompressStream(File.Body, Entry.Size);
            ASSERT_TRUE(Content) << Lines[I];
            EXPECT_EQ(Content->size(), Entry.Size);
            // This compares the digest of the inflated bytes, not of the compressed download.
            EXPECT_EQ(Fakes::Md5Hex(*Content), Entry.DigestHex()) << Lines[I];
        }
    }
    // A file is served under its own version only, and nothing else is served.
    EXPECT_EQ(Fetch(Server.BaseUrl() +
                    TFakeReleaseServer::FilePath("lol_game_client", 202, "League of Legends.exe"))
                  .Status,
              404);
    EXPECT_EQ(Fetch(Server.BaseUrl() + TFakeReleaseServer::ManifestPath("lol_game_client", 199)).Status, 404);
}

// Each fault is set on one path, is checked as the client sees it, and then runs out after its
// count of requests.
TEST(FakeReleaseServerTest, FaultsOnDemand)
{
    TFakeReleaseServer Server;
    Server.AddTinyGame();
    // The stall must outlast the client's 300 ms read time-out by far, so the time check below can
    // tell the two apart.
    Server.SetStallTime(std::chrono::seconds(60));
    Server.Start();
    const std::string Manifest = TFakeReleaseServer::ManifestPath("lol_game_client", 201);
    const std::string File =
        TFakeReleaseServer::FilePath("lol_game_client", 202, "DATA/Characters/Annie/Annie.anm");
    const std::string Url = Server.BaseUrl() + File;

    Server.SetFault(Manifest, TReleaseFault::NotFound);
    EXPECT_EQ(Fetch(Server.BaseUrl() + Manifest).Status, 404);
    // A fault on the manifest of 201 leaves the manifest of 200 served.
    EXPECT_TRUE(Fetch(Server.BaseUrl() + TFakeReleaseServer::ManifestPath("lol_game_client", 200)).Ok())
        << "only that manifest fails";

    // With a count of 2 the fault answers the first two requests only, so the third request is
    // served normally.
    Server.SetFault(File, TReleaseFault::ServerError, 2);
    EXPECT_EQ(Fetch(Url).Status, 500);
    EXPECT_EQ(Fetch(Url).Status, 500);
    EXPECT_TRUE(Fetch(Url).Ok()) << "two failures, then the file";
    // Failed requests are counted too: two 500 answers plus the good one make 3.
    EXPECT_EQ(Server.RequestCount(File), 3u);

    Server.SetFault(File, TReleaseFault::CutBody, 1);
    const auto Cut = Fetch(Url);
    // A cut body makes the transfer fail, and the client keeps no partial body.
    EXPECT_FALSE(Cut.Ok());
    EXPECT_TRUE(Cut.Body.empty());

    Server.SetFault(File, TReleaseFault::DamagedZlib, 1);
    const auto Damaged = Fetch(Url);
    // Damage is inside the zlib data only: HTTP succeeds, and only inflating fails.
    ASSERT_TRUE(Damaged.Ok()) << Damaged.Error;
    EXPECT_EQ(Halix::DecompressStream(Damaged.Body), std::nullopt);

    // A stall ends the client's transfer by its read time-out, long before the stall ends.
    Server.SetFault("", TReleaseFault::Stall, 1);
    const auto Start = std::chrono::steady_clock::now();
    const auto Stalled = Fetch(Url, 300);
    EXPECT_FALSE(Stalled.Ok());
    // The bound is 20 seconds times the environment's time scale, well under the 60-second stall.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20 * TestSupport::TimeScale()));

    Server.ClearFaults();
    const auto Fine = Fetch(Url);
    ASSERT_TRUE(Fine.Ok());
    // Once the faults are cleared, the same URL serves the whole file again and it inflates
    // completely.
    EXPECT_EQ(Halix::DecompressStream(Fine.Body)->size(), 600000u);
}

// The installed game is written from release 201 together with the locale release, then read back
// through the deploy folder, the archives, the release manifest and the managed files.
TEST(FakeReleaseServerTest, InstalledGameHoldsTheReleaseInArchives)
{
    TestSupport::TTempDir Root;
    const auto Releases = TFakeReleaseServer::TinyGame();
    const auto& Game = Releases[1]; // 201: files of 200 and of 201
    const auto& Locale = Releases[3];
    TFakeReleaseServer::WriteInstalledGame(Root.Path(), Game);
    TFakeReleaseServer::WriteInstalledGame(Root.Path(), Locale);

    const fs::path Project = Root / "RADS/projects/lol_game_client";
    for (const auto& F : Game.Files) {
        // Files without a folder in their path sit in the deploy folder of 201. Every other file
        // sits in the archive of the version that last changed it, which can be 200.
        if (F.Path.find('/') == std::string::npos) {
            EXPECT_EQ(TestSupport::ReadAll(Project / "releases/0.0.0.201/deploy" / F.Path), F.Content);
            continue;
        }
        TRAFFile Raf;
        Raf.LoadFromFile(Project / "filearchives" / TReleaseManifest::VersionStr(F.Version) /
                         "Archive_1.raf");
        // GetFile takes the file's size, so the expected content length is passed along.
        EXPECT_EQ(Raf.GetFile(F.Path, F.Content.size()), F.Content) << F.Path;
    }
    // The release manifest written for 201 lists every game file, including those carried over
    // from 200.
    EXPECT_EQ(
        TReleaseManifest(TestSupport::ReadAll(Project / "releases/0.0.0.201/releasemanifest")).Files().size(),
        Game.Files.size());
    // Locale files are not packed into archives; each sits under managedfiles in a folder named
    // after its own version.
    for (const auto& F : Locale.Files)
        EXPECT_EQ(TestSupport::ReadAll(Root / ("RADS/projects/lol_game_client_en_us/managedfiles/" +
                                               TReleaseManifest::VersionStr(F.Version) + "/" + F.Path)),
                  F.Content);
}
