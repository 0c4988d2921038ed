#pragma once
// A DVR address as the name of its settings group. QSettings gives '/' and '\' a meaning of
// their own in keys, and its INI writer escapes everything outside [A-Za-z0-9._-] with '%'
// (so a '%' escape of ours would show up twice escaped in the file). Every byte outside
// [A-Za-z0-9.-] is therefore written as '_' and two upper-case hex digits: 192.168.0.22 stays
// as it is, 10.0.0.5:9901 becomes 10.0.0.5_3A9901, and every address reads back exactly.

#include <optional>
#include <string>
#include <string_view>

namespace dvr {

std::string encodeAccountKey(std::string_view address);

/// The address back; nullopt for a group name this program did not write (a bad escape).
std::optional<std::string> decodeAccountKey(std::string_view key);

}  // namespace dvr
