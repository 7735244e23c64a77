#pragma once
// Deployment settings: host names, ids and keys of outside services. None is built in. They
// come from "quillane2.conf" beside the executable, overridden by "quillane2.conf" in the data
// folder, overridden by environment variables "QUILLANE2_" + the key in upper case with every
// character other than a letter or digit as "_" (QUILLANE2_MAKERSERVICEURL, QUILLANE2_SPECTATOR_EUW). A file
// holds "Key=Value" lines; '#' starts a comment. A feature whose address is empty does nothing (and says so
// once in the log). Secrets (keys, passwords, tokens) never reach the log.
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

// The known keys. Others in the files are kept and readable too.
namespace DeploymentKey {
inline constexpr const char* MakerServiceURL = "MakerServiceURL"; // the maker's web service base address
inline constexpr const char* MakerWebsite = "MakerWebsite";       // "[URL]" in texts
inline constexpr const char* PasteServiceURL = "PasteServiceURL"; // remote configuration mirror
inline constexpr const char* PasteMirrorURL = "PasteMirrorURL";
inline constexpr const char* PasteConfigId = "PasteConfigId";
inline constexpr const char* PasteStreamsId = "PasteStreamsId";
inline constexpr const char* PasteBadgesId = "PasteBadgesId";
inline constexpr const char* CounterURL = "CounterURL"; // visitor counter service
inline constexpr const char* CounterGameId = "CounterGameId";
inline constexpr const char* CounterMonthlyId = "CounterMonthlyId";
inline constexpr const char* SupportEmail = "SupportEmail"; // in the user agent
inline constexpr const char* CrashReportEmail = "CrashReportEmail";
inline constexpr const char* S3Endpoint = "S3Endpoint"; // the storage service's REST address
inline constexpr const char* S3BucketName = "S3BucketName";
inline constexpr const char* S3AccessKeyId = "S3AccessKeyId";   // secret
inline constexpr const char* S3SecretKey = "S3SecretKey";       // secret
inline constexpr const char* RiotApiKey = "RiotApiKey";         // secret
inline constexpr const char* TwitchClientId = "TwitchClientId"; // secret
// The root certificate the League client's local API is issued by: the path of a PEM file
// (relative paths from the program's folder) or the PEM text itself. Without it the program does
// not talk to the League client: its certificate is never accepted unverified.
inline constexpr const char* LeagueClientRootCertificate = "LeagueClientRootCertificate";
// The first of the five ports the local spectator server tries in turn (default 8082).
inline constexpr const char* SpectatorFirstPort = "SpectatorFirstPort";
// Base address of a mirror of the publisher's release servers (the replay-client patcher).
inline constexpr const char* ReleaseServerURL = "ReleaseServerURL";
// Per-region overrides of the built-in region addresses: prefix + the region's short code in
// upper case ("Spectator.EUW" = host:port of the spectator service, "Ping.EUW" = ping address).
inline constexpr const char* SpectatorPrefix = "Spectator.";
inline constexpr const char* PingPrefix = "Ping.";
} // namespace DeploymentKey

// Reads the files and the environment (again, replacing what was loaded). Safe to call before
// the data folder is known (pass an empty DataDirectory).
void LoadDeploymentSettings(const std::string& AppDirectory, const std::string& DataDirectory);
// The environment variable that overrides Key.
std::string DeploymentEnvironmentName(std::string_view Key);
// The value, or empty when unset. Any thread.
std::string DeploymentValue(std::string_view Key);
// For tests and for values fixed at run time.
void SetDeploymentValue(std::string_view Key, std::string_view Value);
void ClearDeploymentSettings();
// True for the keys whose values must never be logged or shown.
bool IsDeploymentSecret(std::string_view Key);
// Logs "<Feature>: not configured (<Key> is empty)" the first time it is called for a Key.
void LogUnconfiguredOnce(std::string_view Feature, std::string_view Key);

} // namespace Qorva
