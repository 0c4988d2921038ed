#pragma once
// Whether a path below a folder is reached without a link. A symbolic link (on Windows also a
// junction or another reparse point) planted between the output folder and a file we write,
// rename, read as ours or remove would send us outside the folder: to a file the (often root)
// nightly job can write, or to someone else's copy counted as ours. The output folder itself is
// the user's choice and may be a link; everything below it is checked, not only the last part.

#include <filesystem>
#include <string>

namespace dvr {

/// A link of any kind at `path` itself (a missing entry is none).
bool isLinkAt(const std::filesystem::path& path);

/// True when `path` does not lie inside `folder`, or when a link stands at any component
/// between them (the folders below `folder` and `path` itself). Paths are compared lexically
/// after normalising.
bool leavesFolderOrHasLink(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace dvr
