#pragma once
// Which file paths a package may hold. A package travels: it is zipped, copied to a Windows
// machine, burnt to a disc. A path that the zip format or Windows cannot hold would arrive
// renamed or not at all, and the receiver's check would fail for a reason nobody can see, so
// such a recording is refused up front with the reason.

#include <optional>
#include <string>

namespace dvr {

/// Why `path` (relative, '/' between components, UTF-8) cannot go into a package; nothing when
/// it can.
std::optional<std::string> packagePathProblem(const std::string& path);

/// The same path folded as Windows compares names (case-insensitive), to find two recordings
/// that would be one file there.
std::string foldedPackagePath(const std::string& path);

}  // namespace dvr
