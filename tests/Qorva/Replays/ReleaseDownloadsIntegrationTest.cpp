// Fetching from the stand-in release server: the file list of a release (a missing one replaced
// by the previous release's, one that cannot be fetched an error, never an empty list) and large
// files staged by many workers at once, each in a file of its own.
#include "Halix/Utils/Files.h"
#include "Qorva/Replays/ReleaseDownloads.h"
#include "Qorva/Utils/ReleaseManifest.h"
#include "TestSupport.h"
#include "fakes/FakeReleaseServer.h"

#include <gtest/gtest.h>
#include <stop_token>
#include <thread>

using namespace Qorva;
using Fakes::TFakeReleaseServer;
using Fakes::TReleaseFault;

namespace {

// Retries and timeouts are cut to milliseconds so that the fault cases below, which retry before
// failing, end quickly; each call returns a fresh value that a test can adjust further, as the
// staging test does.
TPatcherTimings FastTimings()
{
    TPatcherTimings Timings;
    Timings.HttpTimeoutMs = 2000;
    Timings.FileRetryDelayMs = 10;
    Timings.ListRetryDelayMs = 10;
    return Timings;
}

// Reduces a package list to "version/path" strings, so two lists compare by which files they name
// and from which release, leaving checksums and other fields out of the comparison.
std::vector<std::string> Paths(const TPackageList& List)
{
    std::vector<std::string> Result;
    for (const auto& Entry : List.Entries)
        Result.push_back(Entry.Version + "/" + Entry.Path);
    return Result;
}

} // namespace

TEST(ReleaseDownloadsTest, AMissingListIsThePreviousReleasesAndAFailingOneIsAnError)
{
    TFakeReleaseServer Server;
    Server.AddTinyGame();
    Server.Start();
    const TReleaseServer Releases(Server.BaseUrl(), FastTimings(), std::stop_token());
    const char* Game = TFakeReleaseServer::GameProject;

    // The tiny game's release 201 lists six files, and each entry carries a checksum.
    const TPackageList Of201 = Releases.GetPackageList(201, Game);
    EXPECT_EQ(Of201.Release, 201);
    EXPECT_EQ(Of201.Entries.size(), 6u);
    EXPECT_FALSE(Of201.Entries[0].Md5.empty());

    // Once release 201's list answers "not found", asking for 201 gives release 200's list,
    // labelled 200 and naming the same files as a direct request for 200.
    Server.SetFault(TFakeReleaseServer::ManifestPath(Game, 201), TReleaseFault::NotFound);
    const TPackageList Fallback = Releases.GetPackageList(201, Game);
    EXPECT_EQ(Fallback.Release, 200);
    EXPECT_EQ(Paths(Fallback), Paths(Releases.GetPackageList(200, Game)));
    // Release 0 means nothing is installed: the result is an empty list, not an error and not a
    // fallback.
    EXPECT_TRUE(Releases.GetPackageList(0, Game).Entries.empty()); // nothing installed

    // A server error and a body cut short must both surface as a Download error naming the project
    // and release, never as an empty list or the previous release's list.
    for (const TReleaseFault Fault : {TReleaseFault::ServerError, TReleaseFault::CutBody}) {
        Server.ClearFaults();
        // The request count is taken before the fault is set, so the difference counts only this
        // round's attempts; three means the list was retried before the error was raised.
        const size_t Before = Server.RequestCount(TFakeReleaseServer::ManifestPath(Game, 202));
        Server.SetFault(TFakeReleaseServer::ManifestPath(Game, 202), Fault);
        try {
            Releases.GetPackageList(202, Game);
            ADD_FAILURE() << "a list that cannot be fetched was taken as empty";
        } catch (const TPatchError& Error) {
            EXPECT_EQ(Error.Kind(), TPatchError::TKind::Download);
            EXPECT_NE(std::string(Error.what()).find("lol_game_client 0.0.0.202"), std::string::npos)
                << Error.what();
        }
        EXPECT_EQ(Server.RequestCount(TFakeReleaseServer::ManifestPath(Game, 202)) - Before, 3u) << "retried";
    }
    // Nothing below the release: no list at all, also an error.
    TFakeReleaseServer Empty;
    // This server has no game at all, so the fallback search below release 5 finds nothing and
    // must throw.
    Empty.Start();
    const TReleaseServer Nowhere(Empty.BaseUrl(), FastTimings(), std::stop_token());
    EXPECT_THROW(Nowhere.GetPackageList(5, Game), TPatchError);
}

TEST(ReleaseDownloadsTest, LargeFilesOfManyWorkersAreStagedInFilesOfTheirOwn)
{
    TFakeReleaseServer Server;
    Server.AddTinyGame();
    Server.Start();
    TestSupport::TTempDir Dir;
    TPatcherTimings Timings = FastTimings();
    // With a threshold of 8 bytes every file of the tiny game takes the staged path; a single
    // attempt keeps a file mixed up between workers from being hidden by a retry.
    Timings.LargeFileBytes = 8; // every file here is "large"
    Timings.FileAttempts = 1;   // a mixed-up file must show, not be retried away
    const TReleaseServer Releases(Server.BaseUrl(), Timings, std::stop_token());

    std::vector<TChangeInfo> Files;
    std::vector<std::string> Versions;
    for (const auto& Release : TFakeReleaseServer::TinyGame())
        if (Release.Release == 202)
            for (const auto& File : Release.Files) {
                Files.push_back({File.Path, static_cast<int64_t>(File.Content.size()), true, {}});
                Versions.push_back(TReleaseManifest::VersionStr(File.Version));
            }
    constexpr int Rounds = 4;
    std::vector<TDownloadedFile> Results(Files.size() * Rounds);
    std::vector<std::string> Errors(Results.size());
    {
        // The jthreads join when this block ends, so every Results and Errors slot is written
        // before the checks below read it.
        std::vector<std::jthread> Workers;
        for (size_t I = 0; I < Results.size(); ++I)
            Workers.emplace_back([&, I] {
                try {
                    Results[I] =
                        Releases.Download(TFakeReleaseServer::GameProject, Versions[I % Files.size()],
                                          Files[I % Files.size()], Dir.Path());
                } catch (const std::exception& Error) {
                    Errors[I] = Error.what();
                }
            });
    }
    std::set<std::string> Staged;
    for (size_t I = 0; I < Results.size(); ++I) {
        const TChangeInfo& File = Files[I % Files.size()];
        ASSERT_EQ(Errors[I], "") << File.FileName;
        ASSERT_FALSE(Results[I].Staged.empty()) << File.FileName;
        // A staged path seen twice would mean two workers wrote into the same file.
        EXPECT_TRUE(Staged.insert(Results[I].Staged.string()).second) << "shared " << Results[I].Staged;
        for (const auto& Release : TFakeReleaseServer::TinyGame())
            for (const auto& Source : Release.Files)
                if (Release.Release == 202 && Source.Path == File.FileName) {
                    // Each staged file must match the content the server holds for that path in
                    // release 202.
                    EXPECT_EQ(Halix::FileMD5(Results[I].Staged), Halix::BytesMD5(Source.Content))
                        << File.FileName;
                }
    }
    // Clearing the results must leave the directory empty; the test relies on the staged files
    // going away once their results are destroyed.
    Results.clear();
    for (const auto& Left : std::filesystem::directory_iterator(Dir.Path()))
        ADD_FAILURE() << "left behind: " << Left.path();
}
