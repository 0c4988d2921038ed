#pragma once
// Whether a text typed into the host list names a DVR the program can reach: an IPv4 or IPv6
// address or a host name, with an optional port ("ADDR:PORT", "[v6]:PORT").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvr {

enum class HostEntryProblem {
    Blank,         // nothing but spaces
    NotAnAddress,  // neither an IPv4 or IPv6 address nor a host name
    BadPort,       // a port that is not 1 to 65535
    AlreadyListed, // the list has it already (compared without case)
};

/// Why `entry` (already trimmed) may not join a list holding `listed`; nullopt when it may.
std::optional<HostEntryProblem> hostEntryProblem(std::string_view entry, const std::vector<std::string>& listed);

/// "192.168.0.1", "::1", "fe80::1:2", "dvr-7.example.org": an address or a host name, no port.
bool isHostAddressOrName(std::string_view address);

}  // namespace dvr
