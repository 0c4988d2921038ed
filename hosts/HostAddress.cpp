/*
 * Splits host list entries into address and port text. dvrAddressOf and hostAddressProblem run the
 * same split and the same parsePort check, so an entry gets a DVR address exactly when no problem
 * is reported.
 */
#include "hosts/HostAddress.h"

namespace dvr {

std::optional<HostAddressParts> splitHostAddress(std::string_view entry) {
    HostAddressParts parts;
    // For a bracketed IPv6 entry, "[::1]:8000" gives address "::1" and port text "8000". Trailing
    // text such as "]x" is refused, and "[::1]:" leaves an empty port text for parsePort to judge.
    if (!entry.empty() && entry.front() == '[') {
        const auto close = entry.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parts.address = std::string(entry.substr(1, close - 1));
        const std::string_view rest = entry.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            parts.portText = std::string(rest.substr(1));
        }
    } else if (const auto colon = entry.find(':');
               colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        parts.address = std::string(entry.substr(0, colon));
        parts.portText = std::string(entry.substr(colon + 1));
    } else {
        parts.address = std::string(entry);
    }
    return parts;
}

std::optional<DvrAddress> dvrAddressOf(std::string_view entry, std::uint16_t defaultPort) {
    const auto parts = splitHostAddress(entry);
    if (!parts || parts->address.empty()) return std::nullopt;
    if (!parts->portText) return DvrAddress{parts->address, defaultPort};
    const auto port = parsePort(*parts->portText);
    if (!port) return std::nullopt;
    return DvrAddress{parts->address, *port};
}

std::optional<std::string> hostAddressProblem(std::string_view entry) {
    const auto parts = splitHostAddress(entry);
    if (!parts) return "'" + std::string(entry) + "' is not ADDRESS, ADDRESS:PORT or [IPv6]:PORT";
    if (parts->address.empty()) return "'" + std::string(entry) + "' has no address";
    if (parts->portText && !parsePort(*parts->portText))
        return badPortMessage(*parts->portText) + " (in '" + std::string(entry) + "')";
    return std::nullopt;
}

}  // namespace dvr
