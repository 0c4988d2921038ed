#pragma once
// Where the host list lives when no file is named: IPAddress.dat in the user's data folder, the
// file the desktop program keeps its list in. dvrfetch-cli uses it too, so both front ends show
// the same DVRs whichever folder they were started from (a Start menu shortcut starts the
// command prompt in the install folder, which is nobody's list and is removed on uninstall).

#include <filesystem>

namespace dvr {

/// %APPDATA%\dvrfetch\dvrfetch\IPAddress.dat on Windows; $XDG_DATA_HOME/dvrfetch/dvrfetch/
/// IPAddress.dat elsewhere, ~/.local/share when XDG_DATA_HOME is unset or not absolute. Only
/// the path: nothing is created.
std::filesystem::path userHostListPath();

}  // namespace dvr
