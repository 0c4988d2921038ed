#pragma once
// A host list entry as a DVR's address: "ADDR" or "ADDR:PORT", "[v6]" or "[v6]:PORT"; a bare
// IPv6 address (several colons, no brackets) has no port in it.

#include <optional>
#include <string>
#include <string_view>

#include "text/DvrAddress.h"

namespace dvr {

struct HostAddressParts {
    std::string address;
    std::optional<std::string> portText;  // the text after the port's colon, when there is one
};

/// The entry's address and port text; nullopt for an unclosed '[' or text after "]" that is
/// not ":PORT".
std::optional<HostAddressParts> splitHostAddress(std::string_view entry);

/// The DVR an entry names: its address, and its port when it has one, else `defaultPort`.
/// Nullopt when hostAddressProblem has something to say about it.
std::optional<DvrAddress> dvrAddressOf(std::string_view entry, std::uint16_t defaultPort);

/// Why `entry` names no usable DVR ("port 99999 is not 1 to 65535"); nullopt when it does.
std::optional<std::string> hostAddressProblem(std::string_view entry);

}  // namespace dvr
