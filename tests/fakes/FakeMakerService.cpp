/*
 * Serves the status and badge files, the client-version table and update packages from one map of
 * named files, reached through four routes. Each route turns its request path into a key of FFiles
 * and hands it to Answer together with the failure switch of its source, all under FLock, so tests
 * may change files or switches while a client is fetching. Configure must be called for the
 * client's deployment settings to reach this server.
 */
#include "fakes/FakeMakerService.h"

#include "Qorva/Utils/Deployment.h"

namespace Fakes {

TFakeMakerService::TFakeMakerService()
{
    FServer.Get("/raw/(.*)", [this](const TRecordedRequest& Req, httplib::Response& Res) {
        // Dropping the five characters of "/raw/" leaves the paste id; ids other than the two
        // known ones fall to an empty key and answer 404.
        const std::string Id = Req.Path.substr(5);
        const std::string Key = Id == "status-id" ? "status" : Id == "badges-id" ? "badges" : "";
        std::lock_guard Lock(FLock);
        Answer(Key, FPasteFailing, Res);
    });
    FServer.Get(
        "/assets/scripts/config_mirror/(.*)", [this](const TRecordedRequest& Req, httplib::Response& Res) {
            // The mirror keys on the last path segment only, so "status.txt" under any deeper
            // folder still maps to "status".
            const std::string Name = Req.Path.substr(Req.Path.rfind('/') + 1);
            const std::string Key = Name == "status.txt" ? "status" : Name == "badges.txt" ? "badges" : "";
            std::lock_guard Lock(FLock);
            Answer(Key, FMirrorFailing, Res);
        });
    FServer.Get(ClientVersionsPath, [this](const TRecordedRequest&, httplib::Response& Res) {
        std::lock_guard Lock(FLock);
        // The version table and the packages have no failure switch and are never made to fail.
        Answer("client_ver", false, Res);
    });
    FServer.Get("/downloads/(.*)", [this](const TRecordedRequest& Req, httplib::Response& Res) {
        std::lock_guard Lock(FLock);
        // Dropping the eleven characters of "/downloads/" leaves the package name, matching the
        // "download/" keys that SetPackage writes.
        Answer("download/" + Req.Path.substr(11), false, Res);
    });
    FServer.Start();
}

void TFakeMakerService::Set(const std::string& Key, std::string Value)
{
    std::lock_guard Lock(FLock);
    FFiles[Key] = std::move(Value);
}

void TFakeMakerService::SetPasteFailing(bool Value)
{
    std::lock_guard Lock(FLock);
    FPasteFailing = Value;
}

void TFakeMakerService::SetMirrorFailing(bool Value)
{
    std::lock_guard Lock(FLock);
    FMirrorFailing = Value;
}

void TFakeMakerService::Answer(const std::string& Key, bool Failing, httplib::Response& Res) const
{
    // The failure check comes before the lookup, so a failing source answers 500 even for files
    // never set.
    if (Failing) {
        Res.status = 500;
        Res.set_content("<html>down for maintenance</html>", "text/html");
        return;
    }
    const auto It = FFiles.find(Key);
    if (It == FFiles.end()) {
        Res.status = 404;
        return;
    }
    Res.set_content(It->second, "application/octet-stream");
}

void TFakeMakerService::Configure() const
{
    using namespace Qorva::DeploymentKey;
    // The paste address ends in "/raw/" so that the client appending "status-id" or "badges-id"
    // hits the two paste routes above.
    Qorva::SetDeploymentValue(PasteServiceURL, FServer.Url("/raw/"));
    Qorva::SetDeploymentValue(PasteConfigId, "status-id");
    Qorva::SetDeploymentValue(PasteBadgesId, "badges-id");
    Qorva::SetDeploymentValue(MakerServiceURL, FServer.BaseUrl());
}

} // namespace Fakes
