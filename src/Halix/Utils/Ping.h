#pragma once
// ICMP echo ("ping") of one host, for the main window's ping estimate. Uses the unprivileged ICMP
// socket where the system allows it (net.ipv4.ping_group_range), else a raw socket (superuser);
// when neither can be opened the answer is "no answer" with the reason. IPv4 only: the game's
// ping addresses are IPv4. Any thread; blocking.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Halix {

struct TPingResult {
    int32_t Sent = 0;
    int32_t Answered = 0;
    // Average round-trip time of the answered requests in whole milliseconds; none when no
    // request was answered.
    std::optional<int32_t> AverageMs;
    std::string Error; // why nothing could be sent (a name that does not resolve, no socket)
};

// Sends Count echo requests to Host (a name or an IPv4 address), one after the other, each
// waiting up to TimeoutMs for its answer. Stop (when given) is asked between and during the
// waits; a true answer ends the run early with what was measured so far.
TPingResult Ping(const std::string& Host, int32_t Count, int32_t TimeoutMs,
                 const std::function<bool()>& Stop = {});

} // namespace Halix
