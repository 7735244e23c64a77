#pragma once
// How to reach the League client's local API: the program-wide connection record, where its
// port and password come from (the client's command line, else its lockfile), and the root
// certificate its TLS certificate must be issued by.
//
// The record is written by the detection services and read by every thread that talks to the
// client: LCUInfo() hands out a consistent copy, UpdateLCUInfo changes it under the lock.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Qorva {

struct TLCUInfo {
    bool ClientRunning = false;    // the client's UI process was found at the last check
    bool LoggedIn = false;         // the API answered with a logged-in summoner
    bool ReplaysAvailable = false; // the client reports replays enabled
    int32_t Port = 0;              // the API's port on 127.0.0.1
    std::string Pass;              // the API's password; never logged
};

TLCUInfo LCUInfo();
void SetLCUInfo(const TLCUInfo& Info);
void UpdateLCUInfo(const std::function<void(TLCUInfo&)>& Change);

// "--remoting-auth-token=..." sets Pass, "--app-port=..." Port (a value that is not a number
// keeps the port). Double quotes are ignored; pieces without exactly one "=" are skipped.
void ParseLCUCommandLine(std::string_view CommandLine, TLCUInfo& Info);
// The client's "lockfile" in Folder ("name:pid:port:password:protocol"): false, Info untouched,
// when it is missing, too long or not of that form.
bool ReadLCULockfile(const std::string& Folder, TLCUInfo& Info);
// Port and password of the running client: its command line, and when that does not give both,
// the lockfile beside its executable or in ClientFolder. A command line that cannot be read is
// logged ("Couldn't read cmd line: ..."). True when both are known afterwards.
bool ReadLCUConnection(int32_t ProcessId, const std::string& ClientFolder, TLCUInfo& Info);

// The PEM text of the root certificate the client's certificate must be issued by (the
// deployment setting LeagueClientRootCertificate); empty, with Error set, when it is not
// configured or cannot be read.
std::string LCURootCertificate(std::string& Error);

} // namespace Qorva
