#pragma once
// The maker's web service (base address: the deployment setting MakerServiceURL): the search for
// replays other users have shared, the item and version lists of the match database, and the
// registration of a newly shared replay; and the storage bucket the shared replay files live in.
// Every call blocks: make it on a worker thread. None raises; failures are logged.
#include "Halix/APIs/S3.h"
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Match.h"
#include "Qorva/Classes/MatchCollection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Qorva {

class TQuillaneAPI {
  public:
    // GETs MakerServiceURL + Path once and parses the body; an empty object on any failure.
    static Halix::TJson QueryService(const std::string& Path);
    // The shared replays the account appears in: games already in Collection are kept as they
    // are. True when the service answered with "status" "success".
    static bool RetrieveMatchList(const TAccount& Account, TMatchCollection& Collection);
    static Halix::TJson GetItems();    // "/assets/api/items.txt"
    static Halix::TJson GetVersions(); // "/assets/api/versions.txt", newest first
    // Registers a replay just uploaded: its metadata JSON text and, when it has screenshots, the
    // Base64 text of the middle one (empty: none sent). False with the reason in Error.
    static bool CreateSharedReplay(const std::string& MetadataJson, const std::string& ScreenshotBase64,
                                   std::string* Error = nullptr);
    // The local date of a shared replay's "timestamp" (Unix seconds); empty for a time before
    // 2008 or more than a day in the future (a broken clock or field).
    static Halix::TDateTime SharedReplayDate(int64_t Timestamp);
};

// The bucket of shared replay files, made on first use from the deployment settings S3Endpoint,
// S3AccessKeyId, S3SecretKey and S3BucketName; nullptr (logged once) while any is empty.
std::shared_ptr<Halix::TS3Bucket> ReplayBucket();

} // namespace Qorva
