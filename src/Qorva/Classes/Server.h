#pragma once
// The game's regions ("servers"): the fixed 44-row table and the lookups that turn any spelling
// of a region (short code, platform id, file code, replay-file code) into the others.
//
// The row order is part of the program's contract: rows 0-9 and 16 are the regions the
// publisher's web API serves, and the visitor counter sends the row index. The spectator and
// ping addresses are deployment data: the built-in resource "servers", overridden per region by
// the deployment settings "Spectator.<CODE>" (host:port) and "Ping.<CODE>" (CODE = the region's
// short code in upper case, e.g. "Spectator.EUW").
//
// The table is built on first use (thread-safe) and read-only afterwards: any thread may call
// every function here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

// Any of a region's four identifying spellings, in any case.
using TServer = std::string;

struct TServerInfo {
    std::string RiotName;        // canonical short code: "euw", "na", ...
    std::string ServerName;      // platform id: "EUW1", "NA1", ...
    std::string FileName;        // further short code: "la1", "oc1", "lol", ...
    std::string LRFName;         // code stored in .lrf files: "eu", "oc", ...
    std::string PingServer;      // address the ping service measures; empty when unknown
    std::string SpectatorServer; // "host:port" of the spectator service; empty when unknown

    static TServerInfo Create(std::string RiotName, std::string ServerName, std::string FileName,
                              std::string LRFName, std::string PingServer, std::string SpectatorServer);
};

inline constexpr int32_t RegionCount = 44;

// Builds the table (once) and reports whether the resource "servers" was well-formed. A
// malformed resource is logged; the table then has the built-in spellings and no addresses.
// Start-up calls this at the step that builds the region table.
bool LoadRegionTable();
// The 44 rows in table order, with the resource's addresses (deployment overrides not applied).
const std::vector<TServerInfo>& RegionTable();

// The row whose RiotName, ServerName, FileName or LRFName equals Region (ASCII case folded);
// the last matching row wins; 0 (euw) when none matches.
int32_t RegionIndex(std::string_view Region);
// The row of RegionIndex(Region) with the deployment overrides applied.
TServerInfo ServerInfoOf(std::string_view Region);
std::string RiotNameOf(std::string_view Region);
std::string ServerNameOf(std::string_view Region);
std::string PingServerOf(std::string_view Region);
// "http://" + SpectatorServer + "/observer-mode/rest/consumer/"; empty when the region has no
// spectator address (logged once per region), so nobody requests "http:///...".
std::string SpectatorUrlOf(std::string_view Region);
// The regions the publisher's web API serves: rows 0-9 and 16.
bool IsRiotRegion(std::string_view Region);
// Every row's RiotName in table order (region pickers).
std::vector<std::string> RegionNames();

} // namespace Qorva
