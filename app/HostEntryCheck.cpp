/*
 * Validates typed host entries with hand-written parsers for dotted IPv4, hex-group IPv6 and
 * DNS-style names, chosen by whether a colon appears. hostEntryProblem rejects blank text, splits
 * off any port, checks address and port, then compares the entry with the listed ones, case-folded
 * and with the default port filled in.
 */
#include "app/HostEntryCheck.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "hosts/HostAddress.h"
#include "sdk/DvrSdk.h"

namespace dvr {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Always yields at least one part: "" gives {""} and "1.2." gives {"1","2",""}; callers reject
// empty parts.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool isIpv4(std::string_view text) {
    const auto parts = split(text, '.');
    if (parts.size() != 4) return false;
    return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit)) return false;
        // At most three digits, so stoi cannot overflow; "256" fails, while leading zeros as in
        // "010" pass.
        return std::stoi(std::string(part)) <= 255;
    });
}

// Groups of 1 to 4 hex digits, at most one "::" standing for the missing ones, and the last
// two groups may be written as an IPv4 address ("::ffff:10.0.0.1").
bool isIpv6(std::string_view text) {
    const auto gap = text.find("::");
    // A second "::" is sought from one past the first, so ":::" is also refused, its two
    // overlapping pairs counting as two.
    if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) return false;
    int groups = 0;
    const auto countGroups = [&groups](std::string_view side, bool last) {
        if (side.empty()) return true;
        const auto parts = split(side, ':');
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Only the last part of the text after any "::", or of the whole text, may be dotted,
            // and it counts as the two groups it replaces.
            if (last && i + 1 == parts.size() && parts[i].find('.') != std::string_view::npos) {
                if (!isIpv4(parts[i])) return false;
                groups += 2;
                continue;
            }
            if (parts[i].empty() || parts[i].size() > 4 || !std::all_of(parts[i].begin(), parts[i].end(), isHexDigit))
                return false;
            ++groups;
        }
        return true;
    };
    if (gap == std::string_view::npos) return countGroups(text, true) && groups == 8;
    // With "::" the written groups must be fewer than eight, since it stands for at least one:
    // "fe80::1:2" has 1 + 2 = 3 groups and passes, and "::" alone has none and passes too.
    return countGroups(text.substr(0, gap), false) && countGroups(text.substr(gap + 2), true) && groups < 8;
}

// Labels of letters, digits and inner hyphens, 1 to 63 characters each, 253 in all; a name of
// digits and dots only is taken for an IPv4 address, never for a name.
bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    if (text.back() == '.') text.remove_suffix(1);  // the root's dot
    const auto labels = split(text, '.');
    const bool valid = std::all_of(labels.begin(), labels.end(), [](std::string_view label) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        return std::all_of(label.begin(), label.end(), [](char c) { return isLetter(c) || isDigit(c) || c == '-'; });
    });
    return valid && std::any_of(text.begin(), text.end(), [](char c) { return isLetter(c) || c == '-'; });
}

std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

}  // namespace

bool isHostAddressOrName(std::string_view address) {
    // Any colon means IPv6, so a port must be split off before this is called.
    if (address.find(':') != std::string_view::npos) return isIpv6(address);
    return isIpv4(address) || isHostName(address);
}

std::optional<HostEntryProblem> hostEntryProblem(std::string_view entry, const std::vector<std::string>& listed) {
    if (entry.find_first_not_of(" \t") == std::string_view::npos) return HostEntryProblem::Blank;
    const auto parts = splitHostAddress(entry);
    if (!parts || !isHostAddressOrName(parts->address)) return HostEntryProblem::NotAnAddress;
    if (parts->portText && !parsePort(*parts->portText)) return HostEntryProblem::BadPort;
    // The same DVR whether or not its port is written out: "127.0.0.1" is "127.0.0.1:9901".
    const auto dvrOf = [](std::string_view text) -> std::optional<std::pair<std::string, std::uint16_t>> {
        const auto address = dvrAddressOf(text, static_cast<std::uint16_t>(kDefaultPort));
        if (!address) return std::nullopt;
        return std::pair{lowered(address->host), address->port};
    };
    const auto key = dvrOf(entry);
    const std::string text = lowered(entry);
    if (std::any_of(listed.begin(), listed.end(), [&](const std::string& host) {
            const auto other = dvrOf(host);
            // A listed entry matches by its whole case-folded text, or by case-folded host and
            // port when both parse; lowered folds byte by byte with std::tolower.
            return lowered(host) == text || (key && other && *key == *other);
        }))
        return HostEntryProblem::AlreadyListed;
    return std::nullopt;
}

}  // namespace dvr
