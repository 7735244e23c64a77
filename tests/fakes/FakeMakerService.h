#pragma once
// The maker's web service and the paste service on 127.0.0.1: the status and badge files (from
// the paste service and from the mirror), the game-version table and update packages. The
// test sets and changes the contents at any time; either source of the remote files can be
// made to fail. A file that was never set answers 404.
#include "fakes/FakeHttpServer.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace Fakes {

class TFakeMakerService {
  public:
    // Paths of what it serves.
    static constexpr const char* PasteStatusPath = "/raw/status-id";
    static constexpr const char* PasteBadgesPath = "/raw/badges-id";
    static constexpr const char* MirrorStatusPath = "/assets/scripts/config_mirror/status.txt";
    static constexpr const char* MirrorBadgesPath = "/assets/scripts/config_mirror/badges.txt";
    static constexpr const char* ClientVersionsPath = "/assets/scripts/client_ver.txt";

    // Starts serving.
    TFakeMakerService();

    void SetStatus(std::string Json) { Set("status", std::move(Json)); }
    void SetBadges(std::string Json) { Set("badges", std::move(Json)); }
    void SetClientVersions(std::string Text) { Set("client_ver", std::move(Text)); }
    // Served at PackageUrl(Name).
    void SetPackage(const std::string& Name, std::string Bytes) { Set("download/" + Name, std::move(Bytes)); }
    std::string PackageUrl(const std::string& Name) const { return FServer.Url("/downloads/" + Name); }
    // A failing source answers 500 to everything.
    void SetPasteFailing(bool Value);
    void SetMirrorFailing(bool Value);

    // Points the deployment settings (the paste service, its ids and the maker's address) here.
    void Configure() const;
    size_t RequestCount(std::string_view Path) const { return FServer.RequestCount(Path); }

  private:
    void Set(const std::string& Key, std::string Value);
    // The file under Key, or 404.
    void Answer(const std::string& Key, bool Failing, httplib::Response& Res) const;

    mutable std::mutex FLock;
    std::map<std::string, std::string> FFiles;
    bool FPasteFailing = false;
    bool FMirrorFailing = false;
    TFakeHttpServer FServer;
};

} // namespace Fakes
