/*
 * Serves release manifests and compressed files from a map of ready-made bodies keyed by decoded
 * URL path, and can fault any path on demand. AddRelease builds every body of a release up front;
 * Serve looks a request up, draws at most one fault through TakeFault and answers in full, in part
 * or with an error status. FLock guards the bodies, releases, faults and stall time, since tests
 * change them while the HTTP server's threads are answering. WriteInstalledGame and TinyGame are
 * static helpers that build on-disk installations and the sample data without a running server.
 */
#include "fakes/FakeReleaseServer.h"

#include "Qorva/Utils/ReleaseManifest.h"

#include <fstream>
#include <memory>
#include <stdexcept>

namespace Fakes {

namespace fs = std::filesystem;
using Qorva::TReleaseManifest;

namespace {

constexpr const char* Prefix = "/releases/live/projects/";

std::string Replace(std::string Text, const std::string& From, const std::string& To)
{
    // Searching again after the inserted text keeps a To that contains From from being replaced
    // over and over; "Big Flash.troy" becomes "Big%20Flash.troy".
    for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
        Text.replace(At, From.size(), To);
    return Text;
}

void WriteBytes(const fs::path& FileName, const std::string& Bytes)
{
    // Parent folders are created first, and a flush that fails turns into an exception, so a test
    // never goes on with a half-written file.
    fs::create_directories(FileName.parent_path());
    std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
    Out << Bytes;
    if (!Out.flush())
        throw std::runtime_error("cannot write " + FileName.string());
}

// Content that compresses somewhat, different for every seed.
std::string Filler(const std::string& Seed, size_t Size)
{
    // The seed is hashed into a starting state, then an xorshift generator picks one of eight
    // letters per byte, so the text has little variety and compresses, yet differs for every seed.
    std::string Out;
    Out.reserve(Size);
    uint32_t X = 2166136261u;
    for (const char C : Seed)
        X = (X ^ uint8_t(C)) * 16777619u;
    while (Out.size() < Size) {
        X ^= X << 13;
        X ^= X >> 17;
        X ^= X << 5;
        Out += char('a' + X % 8);
    }
    return Out;
}

} // namespace

TFakeReleaseServer::TFakeReleaseServer()
{
    FHttp.Get(std::string(Prefix) + ".*",
              [this](const TRecordedRequest& Req, httplib::Response& Res) { Serve(Req.Path, Res); });
}

TFakeReleaseServer::~TFakeReleaseServer()
{
    // Stopping before the members are destroyed keeps the handlers, which capture this, from
    // running on a half-destroyed object.
    Stop();
}

std::string TFakeReleaseServer::ManifestPath(const std::string& Identifier, uint32_t Release)
{
    return Prefix + Identifier + "/releases/" + TReleaseManifest::VersionStr(Release) + "/releasemanifest";
}

std::string TFakeReleaseServer::FilePath(const std::string& Identifier, uint32_t Version,
                                         const std::string& Path)
{
    return Prefix + Identifier + "/releases/" + TReleaseManifest::VersionStr(Version) + "/files/" +
           Replace(Path, " ", "%20") + ".compressed";
}

void TFakeReleaseServer::AddRelease(TProjectRelease Release)
{
    std::map<std::string, std::string> Bodies;
    // Bodies are built outside the lock, since writing the manifest and compressing each file is
    // the slow part.
    Bodies[ManifestPath(Release.Identifier, Release.Release)] = WriteReleaseManifest(Release.Files);
    for (const auto& F : Release.Files)
        Bodies[Replace(FilePath(Release.Identifier, F.Version, F.Path), "%20", " ")] =
            CompressedFile(F.Content);
    std::lock_guard Lock(FLock);
    for (auto& [Path, Body] : Bodies)
        FBodies[Path] = std::move(Body);
    const auto Key = std::make_pair(Release.Identifier, Release.Release);
    FReleases[Key] = std::move(Release);
}

void TFakeReleaseServer::AddTinyGame()
{
    for (auto& R : TinyGame())
        AddRelease(std::move(R));
}

void TFakeReleaseServer::Start()
{
    FHttp.Start();
}

void TFakeReleaseServer::Stop()
{
    FHttp.Stop();
}

std::string TFakeReleaseServer::BaseUrl() const
{
    return FHttp.BaseUrl();
}

void TFakeReleaseServer::SetFault(const std::string& UrlPath, TReleaseFault Fault, int32_t Times)
{
    std::lock_guard Lock(FLock);
    // Decoding the path keeps faults on the same keys as FBodies, so a path taken from FilePath
    // with "%20" still matches.
    FFaults[Replace(UrlPath, "%20", " ")] = {Fault, Times};
}

void TFakeReleaseServer::ClearFaults()
{
    std::lock_guard Lock(FLock);
    FFaults.clear();
}

void TFakeReleaseServer::SetStallTime(std::chrono::milliseconds Time)
{
    std::lock_guard Lock(FLock);
    FStallTime = Time;
}

size_t TFakeReleaseServer::RequestCount(const std::string& UrlPath) const
{
    // The request log holds decoded paths, as the body lookup in Serve shows, so the argument is
    // decoded the same way.
    return FHttp.RequestCount(Replace(UrlPath, "%20", " "));
}

const TProjectRelease* TFakeReleaseServer::Release(const std::string& Identifier, uint32_t Release) const
{
    std::lock_guard Lock(FLock);
    const auto It = FReleases.find({Identifier, Release});
    return It == FReleases.end() ? nullptr : &It->second;
}

// Called with FLock held.
TReleaseFault TFakeReleaseServer::TakeFault(const std::string& Path)
{
    // The path's own fault is tried first, then the one for every path. A fault with negative
    // Times is never counted down and lasts until cleared; for example, Times 2 faults the next
    // two requests, and the third falls through to the all-paths fault or to None.
    for (const std::string& Key : {Path, std::string()}) {
        const auto It = FFaults.find(Key);
        if (It == FFaults.end() || It->second.Times == 0)
            continue; // a used-up fault of the path leaves the one for every path
        if (It->second.Times > 0)
            --It->second.Times;
        return It->second.Fault;
    }
    return TReleaseFault::None;
}

void TFakeReleaseServer::Serve(const std::string& Path, httplib::Response& Res)
{
    std::string Body;
    TReleaseFault Fault;
    std::chrono::milliseconds StallTime;
    {
        std::lock_guard Lock(FLock);
        // A fault is used up even when the path has no body, so a counted fault also counts
        // requests for unknown paths.
        Fault = TakeFault(Path);
        StallTime = FStallTime;
        const auto It = FBodies.find(Path);
        if (It == FBodies.end()) {
            Res.status = Fault == TReleaseFault::ServerError ? 500 : 404;
            return;
        }
        // The body is copied so that it can be damaged or streamed after the lock is released; a
        // stall held under the lock would block every other request.
        Body = It->second;
    }

    switch (Fault) {
    case TReleaseFault::None:
        Res.set_content(Body, "application/octet-stream");
        return;
    case TReleaseFault::NotFound:
        Res.status = 404;
        return;
    case TReleaseFault::ServerError:
        Res.status = 500;
        Res.set_content("Internal Server Error", "text/plain");
        return;
    case TReleaseFault::DamagedZlib:
        // The middle byte breaks the deflate data (or changes what it inflates to), the last one
        // the stream's checksum: either way inflating fails.
        if (!Body.empty()) {
            Body[Body.size() / 2] = char(Body[Body.size() / 2] ^ 0x5A);
            Body.back() = char(Body.back() ^ 0xFF);
        }
        Res.set_content(Body, "application/octet-stream");
        return;
    case TReleaseFault::Stall:
    case TReleaseFault::CutBody:
        break;
    }

    // Half the body, then a stall or a closed connection; the length announces all of it.
    auto Shared = std::make_shared<std::string>(std::move(Body));
    // For a body of 1000 bytes, Half is 500: the provider writes bytes 0 to 499, then returns
    // false, so the client gets a shorter body than the announced 1000. The shared pointer keeps
    // the body alive after Serve returns, while the provider is still being called.
    const size_t Half = Shared->size() / 2;
    const bool Stall = Fault == TReleaseFault::Stall;
    Res.set_content_provider(
        Shared->size(), "application/octet-stream",
        [this, Shared, Half, Stall, StallTime](size_t Offset, size_t, httplib::DataSink& Sink) {
            // Sink.write may be called again with a later Offset, so only the rest of the first
            // half is written each time.
            if (Offset < Half)
                return Sink.write(Shared->data() + Offset, Half - Offset);
            if (Stall)
                FHttp.Sleep(StallTime);
            // Returning false ends the response, either after the stall or at once for CutBody.
            return false;
        });
}

void TFakeReleaseServer::WriteInstalledGame(const fs::path& Root, const TProjectRelease& Release,
                                            const TFileFilter& InArchive)
{
    const fs::path Project = Root / "RADS" / "projects" / Release.Identifier;
    // Every identifier other than the game project is treated as a locale project, whose files go
    // loose into a folder per file version, with no manifest.
    const bool Locale = Release.Identifier != GameProject;
    if (Locale) {
        for (const auto& F : Release.Files)
            WriteBytes(Project / "managedfiles" / TReleaseManifest::VersionStr(F.Version) / F.Path,
                       F.Content);
        return;
    }
    const fs::path ReleaseFolder = Project / "releases" / TReleaseManifest::VersionStr(Release.Release);
    WriteBytes(ReleaseFolder / "releasemanifest", WriteReleaseManifest(Release.Files));
    // The deploy folder is created even when every file goes into archives.
    fs::create_directories(ReleaseFolder / "deploy");
    std::map<uint32_t, std::vector<TRAFItem>> Archives;
    for (const auto& F : Release.Files) {
        // By default a file whose path has a "/" is archived and the rest are deployed:
        // "DATA/CFG/defaults/game.cfg" goes into an archive, "League of Legends.exe" into deploy.
        const bool Archived = InArchive ? InArchive(F) : F.Path.find('/') != std::string::npos;
        if (Archived)
            Archives[F.Version].push_back({F.Path, F.Content, TRAFCompression::Zlib});
        else
            WriteBytes(ReleaseFolder / "deploy" / F.Path, F.Content);
    }
    // One archive pair per file version, so a release of the tiny game's 202 writes archives under
    // the folders of 200, 201 and 202.
    for (const auto& [Version, Items] : Archives)
        WriteRAFPair(Project / "filearchives" / TReleaseManifest::VersionStr(Version) / "Archive_1.raf",
                     Items);
}

std::vector<TProjectRelease> TFakeReleaseServer::TinyGame()
{
    const std::string Cfg = "[General]\nLanguageLocaleRegion=en_US\n[Volume]\nMasterVolume=0.8\n";
    // Files carried into a later release keep their version. Release 201 keeps Texture200 and 202
    // keeps Skin201, so a patcher has to fetch only the files whose version equals the new
    // release.
    const TReleaseFile Exe{"League of Legends.exe", 200, "tiny game client"};
    const TReleaseFile GameCfg{"DATA/CFG/defaults/game.cfg", 200, Cfg};
    const TReleaseFile Font{"DATA/Menu/fontconfig_en_US.txt", 200, "[FontConfig \"English\"]\n"};
    const TReleaseFile Skin200{"DATA/Characters/Annie/Annie.skn", 200, Filler("Annie.skn 200", 3000)};
    const TReleaseFile Skin201{"DATA/Characters/Annie/Annie.skn", 201, Filler("Annie.skn 201", 3100)};
    const TReleaseFile Texture200{"DATA/Characters/Annie/Annie.dds", 200, Filler("Annie.dds 200", 5000)};
    const TReleaseFile Texture202{"DATA/Characters/Annie/Annie.dds", 202, Filler("Annie.dds 202", 5200)};
    const TReleaseFile Ahri{"DATA/Characters/Ahri/Ahri.skn", 201, Filler("Ahri.skn 201", 2000)};
    // The space in this path exercises the "%20" form of FilePath.
    const TReleaseFile Flash{"DATA/Particles/Big Flash.troy", 202, Filler("Big Flash 202", 700)};
    // Larger than one read piece of the archive reader and of most download buffers.
    const TReleaseFile Anim{"DATA/Characters/Annie/Annie.anm", 202, Filler("Annie.anm 202", 600000)};

    const TReleaseFile Voice{"DATA/Sounds/FMOD/VO/en_US/Annie.fsb", 40, Filler("Annie.fsb 40", 4000)};
    const TReleaseFile Strings40{"DATA/Menu/Strings_en_US.txt", 40, "Play=Play\n"};
    // Locale release 41 changes only the strings file; the voice file stays at version 40.
    const TReleaseFile Strings41{"DATA/Menu/Strings_en_US.txt", 41, "Play=Play\nWatch=Watch\n"};

    return {
        {GameProject, 200, {Exe, GameCfg, Font, Skin200, Texture200}},
        {GameProject, 201, {Exe, GameCfg, Font, Skin201, Texture200, Ahri}},
        {GameProject, 202, {Exe, GameCfg, Font, Skin201, Texture202, Flash, Anim}},
        {LocaleProject, 40, {Voice, Strings40}},
        {LocaleProject, 41, {Voice, Strings41}},
    };
}

} // namespace Fakes
