/*
 * Imports hand-written host lines in one pass. Each line is trimmed and skipped when blank or a
 * comment; otherwise it is checked, turned into a DVR address and compared with those already
 * listed. New rows collect aside and reach `rows` only when no line had a problem.
 */
#include "hosts/PlainHostLines.h"

#include <algorithm>
#include <optional>

#include "hosts/HostAddress.h"
#include "text/Cp936.h"

namespace dvr {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // The blanks include '\r', so the CR of a CRLF ending is stripped here, because lines are
    // split only at '\n'.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

PlainHostImport importPlainHostLines(std::string_view text, std::vector<HostRow>& rows, std::uint16_t defaultPort) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());

    std::vector<DvrAddress> listed;
    for (const std::string& address : hostAddresses(rows))
        if (const auto dvr = dvrAddressOf(address, defaultPort)) listed.push_back(*dvr);

    PlainHostImport result;
    std::vector<HostRow> added;
    std::size_t lineNumber = 0;
    // The loop runs while start <= size, so the text after the last '\n' is read too. A text
    // ending in '\n' yields one extra empty line, which is skipped.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;

        const std::string address(line);
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (const auto problem = hostAddressProblem(address)) {
            result.problems.push_back(where + *problem);
            continue;
        }
        // The file holds code page 936: a character it cannot hold would be stored as '?' and
        // name another DVR, or none.
        if (cp936ToUtf8(utf8ToCp936(address)) != address) {
            result.problems.push_back(where + "'" + address +
                                      "' holds characters the host list file (code page 936) cannot store");
            continue;
        }
        const auto dvr = dvrAddressOf(address, defaultPort);
        if (!dvr) {
            result.problems.push_back(where + "'" + address + "' names no DVR");
            continue;
        }
        if (std::find(listed.begin(), listed.end(), *dvr) != listed.end()) {
            result.alreadyListed.push_back(address);
            continue;
        }
        // Recorded at once, so a later line in the same file naming this DVR counts as already
        // listed.
        listed.push_back(*dvr);
        added.push_back(makeHostRow(address));
        result.added.push_back(address);
    }
    if (!result.problems.empty()) {
        // Nothing is appended when any line has a problem, but alreadyListed still reports what
        // was seen.
        result.added.clear();
        return result;
    }
    rows.insert(rows.end(), added.begin(), added.end());
    return result;
}

}  // namespace dvr
