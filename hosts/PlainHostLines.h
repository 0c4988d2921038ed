#pragma once
// A host list written by hand: one address a line, as people keep them in a text file or a
// spreadsheet column. IPAddress.dat is a binary format; `dvrfetch-cli hosts import` reads such a
// list into it, so nobody has to add a hundred DVRs one command at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/HostRow.h"

namespace dvr {

struct PlainHostImport {
    std::vector<std::string> added;          // appended to the rows, in the file's order
    std::vector<std::string> alreadyListed;  // naming a DVR the rows (or an earlier line) hold
    std::vector<std::string> problems;       // "line 4: 'x:99999': port '99999' is not ..."
};

/// Reads `text` (UTF-8, a byte order mark and CR line ends allowed; blanks around an address,
/// blank lines and lines starting with '#' skipped) and appends each address that names a DVR
/// not listed yet to `rows`. An address names the same DVR as an entry when both give the same
/// host and port, the port written or `defaultPort` (192.168.0.5 and 192.168.0.5:9901). When any line
/// has a problem (no usable address, a character the host file's code page 936 cannot hold),
/// `rows` is left as it was and every problem is returned.
PlainHostImport importPlainHostLines(std::string_view text, std::vector<HostRow>& rows, std::uint16_t defaultPort);

}  // namespace dvr
