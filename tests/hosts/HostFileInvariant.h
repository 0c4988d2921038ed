#pragma once
// What must hold for any bytes handed to the host file reader, hostile or not: it either loads
// or fails with HostFileError (keeping what it read), and what it kept saves to a file that
// loads back without error and saves to the very same bytes. Shared by the fuzz target and the
// regression cases kept from it.

#include <string>
#include <string_view>
#include <vector>

#include "hosts/HostFile.h"

namespace dvr::test {

/// Empty when the invariant holds, otherwise what broke.
inline std::string checkHostFileInvariant(std::string_view bytes) {
    std::vector<HostRow> rows;
    try {
        parseHostList(bytes, rows);
    } catch (const HostFileError&) {
        // Expected for broken input; the rows read so far must still be sound.
    }
    const std::string saved = serializeHostList(rows);
    std::vector<HostRow> reloaded;
    try {
        parseHostList(saved, reloaded);
    } catch (const HostFileError& error) {
        return std::string("saved rows do not load: ") + error.what();
    }
    if (reloaded.size() != rows.size()) return "saved rows load as a different number of rows";
    if (serializeHostList(reloaded) != saved) return "saving the reloaded rows gives other bytes";
    return {};
}

}  // namespace dvr::test
