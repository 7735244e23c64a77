#pragma once
// The maker's network services: the web service's base address, remote configuration files,
// the mail upload and the visitor counter. Addresses and ids are deployment settings; a call
// whose address is empty does nothing (and says so once in the log). All calls block: make
// them on a worker thread. None raises; failures are logged.
#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

// The base address of the maker's web service, without a trailing "/"; empty when unset.
std::string MakerServiceURL();
// "Quillane2 via IdHTTP/<ProgramVersion> (contact: <support e-mail>)"; the maker's scripts
// know the program by it. The note is left out when no support address is configured.
std::string ProgramUserAgent();
// Makes ProgramUserAgent the user agent of every new HTTP client (start-up calls it).
void InstallProgramUserAgent();

// The text of a remote file: the paste service ("raw" address + PasteId) first, then the mirror
// (MakerServiceURL + "/assets/scripts/config_mirror/" + MirrorName, or PasteMirrorURL +
// MirrorName when that is set). Empty when both fail (logged); an answer over 4 MiB fails.
std::string FetchRemoteConfigFile(const std::string& PasteId, const std::string& MirrorName);

class TRemoteConfig {
  public:
    static std::string GetStreams(); // "streams.txt"
    static std::string GetStatus();  // "status.txt"
    static std::string GetBadges();  // "badges.txt"
};

// A file of an upload and the form field it goes in.
struct TUploadFile {
    std::string Field;
    std::string FileName;
};

// Multipart upload to the maker's mail script. Files that do not exist are skipped but keep
// their number ("file" + position). True when the server accepted it.
bool SendMail(const std::string& MailFrom, const std::string& Category, const std::string& MailSubject,
              const std::string& MailMessage, const std::vector<std::string>& Files);
bool SendFiles(const std::string& Category, const std::vector<std::string>& Files);
// As SendFiles, each file in the field it names (crash reports: "logfile", "settings").
bool SendNamedFiles(const std::string& Category, const std::vector<TUploadFile>& Files);

// Kind 1 counts a game (RegionIndex: the region's index in the region table); kind 2 a monthly
// user. Up to 3 attempts; true when one was answered.
bool CountVisit(int32_t Kind, int32_t RegionIndex);

} // namespace Qorva
