#pragma once
// A stand-in for the publisher's release servers on 127.0.0.1: projects, their releases and
// files in the servers' layout, below BaseUrl() (what the release-server address setting holds):
//
//   /releases/live/projects/<Identifier>/releases/<VersionStr(Release)>/releasemanifest
//   /releases/live/projects/<Identifier>/releases/<VersionStr(Version)>/files/<Path>.compressed
//
// A release's manifest lists every file of the release, each with the release it belongs to; a
// file is served under its own version's folder (a path may carry "%20" for a space). Anything
// else is a 404. Faults can be switched on for one path (or all) at any time, also while a client
// is downloading.
//
// TinyGame() fills the server with three releases of a tiny game and two of its en_us locale
// project; WriteInstalledGame writes such a release into a game installation's "RADS" tree as the
// installed game holds it (archive pairs, deploy files, locale files).
#include "fakes/FakeHttpServer.h"
#include "fakes/ReleaseWriters.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Fakes {

struct TProjectRelease {
    std::string Identifier; // "lol_game_client", "lol_game_client_en_us"
    uint32_t Release = 0;
    std::vector<TReleaseFile> Files; // every file of the release (Version <= Release)
};

enum class TReleaseFault {
    None,
    NotFound,    // 404
    ServerError, // 500
    Stall,       // headers and half the body, then nothing until StallTime has passed
    CutBody,     // headers announce the whole body; half is sent, then the connection closes
    DamagedZlib, // the whole body, with the zlib stream damaged in its middle (files only)
};

class TFakeReleaseServer {
  public:
    static constexpr const char* GameProject = "lol_game_client";
    static constexpr const char* LocaleProject = "lol_game_client_en_us";

    TFakeReleaseServer();
    ~TFakeReleaseServer();
    TFakeReleaseServer(const TFakeReleaseServer&) = delete;
    TFakeReleaseServer& operator=(const TFakeReleaseServer&) = delete;

    // Adds (or replaces) a release; may be called before and after Start.
    void AddRelease(TProjectRelease Release);
    // The tiny game (see TinyGame()).
    void AddTinyGame();
    // Binds 127.0.0.1:<free port> and serves.
    void Start();
    void Stop();

    std::string BaseUrl() const; // "http://127.0.0.1:<port>", no trailing "/"
    static std::string ManifestPath(const std::string& Identifier, uint32_t Release);
    // The path as a client requests it (spaces as "%20").
    static std::string FilePath(const std::string& Identifier, uint32_t Version, const std::string& Path);

    // Fault for requests of UrlPath (a path from ManifestPath/FilePath; empty: every request),
    // for the next Times requests (negative: until cleared). The last fault set for a path wins.
    void SetFault(const std::string& UrlPath, TReleaseFault Fault, int32_t Times = -1);
    void ClearFaults();
    // How long a stalled answer waits before it gives up (it also ends when the server stops).
    void SetStallTime(std::chrono::milliseconds Time);

    // Requests received for UrlPath (decoded: spaces as spaces), faulty answers included.
    size_t RequestCount(const std::string& UrlPath) const;
    const TProjectRelease* Release(const std::string& Identifier, uint32_t Release) const;

    // Writes Release (of the game project or a locale project) below Root (the game's root folder,
    // with "RADS" inside) as the installed game holds it:
    //   game:   RADS/projects/<Identifier>/filearchives/<VersionStr(Version)>/Archive_1.raf(.dat)
    //           holding the files that InArchive accepts (default: all but those without a "/"),
    //           RADS/projects/<Identifier>/releases/<VersionStr(Release)>/deploy/<Path> for the rest
    //   locale: RADS/projects/<Identifier>/managedfiles/<VersionStr(Version)>/<Path>
    using TFileFilter = std::function<bool(const TReleaseFile&)>;
    static void WriteInstalledGame(const std::filesystem::path& Root, const TProjectRelease& Release,
                                   const TFileFilter& InArchive = {});

    // Three releases of "lol_game_client" (200, 201, 202) and two of "lol_game_client_en_us"
    // (40, 41); docs/Patcher.md lists what changes between them.
    static std::vector<TProjectRelease> TinyGame();

  private:
    struct TFault {
        TReleaseFault Fault = TReleaseFault::None;
        int32_t Times = -1;
    };
    void Serve(const std::string& Path, httplib::Response& Res);
    TReleaseFault TakeFault(const std::string& Path);

    TFakeHttpServer FHttp;
    mutable std::mutex FLock;                   // guards everything below
    std::map<std::string, std::string> FBodies; // decoded URL path -> body
    std::map<std::pair<std::string, uint32_t>, TProjectRelease> FReleases;
    std::map<std::string, TFault> FFaults; // "" = every path
    std::chrono::milliseconds FStallTime{30000};
};

} // namespace Fakes
