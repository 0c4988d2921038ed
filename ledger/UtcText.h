#pragma once
// The ledger's time stamps: UTC as "YYYY-MM-DDTHH:MM:SSZ", readable in any SQLite tool and
// comparable across machines whatever their time zones.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dvr {

/// `when` as "YYYY-MM-DDTHH:MM:SSZ" (seconds, rounded down).
std::string utcText(std::chrono::system_clock::time_point when);

/// The time a stamp of utcText names; nothing for any other text.
std::optional<std::chrono::system_clock::time_point> parseUtcText(std::string_view text);

}  // namespace dvr
