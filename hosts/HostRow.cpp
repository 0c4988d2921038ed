/*
 * Builds and queries host rows by their first cell only. A new row gets one text, appended as
 * program UTF-8; the lookups read each top-level row's first text and leave children alone.
 */
#include "hosts/HostRow.h"

#include <algorithm>
#include <utility>

namespace dvr {

HostRow makeHostRow(std::string_view address) {
    HostRow row;
    row.texts.append(address);
    return row;
}

std::vector<std::string> hostAddresses(const std::vector<HostRow>& rows) {
    std::vector<std::string> addresses;
    addresses.reserve(rows.size());
    // A row without texts counts as an empty address, so the result still has one entry per row.
    for (const HostRow& row : rows) addresses.push_back(row.texts.empty() ? std::string() : row.texts.text(0));
    return addresses;
}

bool removeFirstHost(std::vector<HostRow>& rows, std::string_view address) {
    const auto found = std::find_if(rows.begin(), rows.end(), [address](const HostRow& row) {
        return row.texts.empty() ? address.empty() : row.texts.text(0) == address;
    });
    if (found == rows.end()) return false;
    rows.erase(found);
    return true;
}

}  // namespace dvr
