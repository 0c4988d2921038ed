#pragma once
// What the simulated DVR serves: its account, channels, recordings and the faults it injects.
// Read from a JSON file, or generated for the demo.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/WireProtocol.h"

namespace dvr::sim {

/// A config that cannot be used; the text names the key or file at fault.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SimRecording {
    int channel = 1;  // 1-based, as in the config file
    std::int64_t start = 0;  // civil seconds (see civilSeconds)
    std::int64_t end = 0;
    std::int32_t sizeKb = 0;       // what queries report
    std::uint64_t contentBytes = 0;  // what a download sends before a cut
    std::optional<std::filesystem::path> file;  // absolute; none: generated content
    bool refuseDownload = false;
    std::optional<std::int32_t> dropAfterKb;
    // Faults of a slow or stuck LAN: stop sending after this many KB but keep the connection
    // open; refuse the first N requests, then serve; never answer the request at all.
    std::optional<std::int32_t> stallAfterKb;
    std::int32_t refuseTimes = 0;
    bool hangRequest = false;
};

struct SimConfig {
    std::string user = "admin";
    std::string password = "qorvu";
    int channelCount = 16;
    std::vector<std::string> channelNames;  // UTF-8; [i] is channel i+1
    bool channelNamesFail = false;
    int loginFailures = 0;
    std::int32_t rateKbPerS = 0;  // per transfer; 0 = unthrottled
    std::vector<int> failQueryChannels;  // 1-based
    std::int32_t loginDelayMs = 0;  // before answering each Login
    std::int32_t queryDelayMs = 0;  // before answering each RecordQuery
    std::vector<SimRecording> recordings;  // a recording's id is its index here
};

/// Parses a config document. Relative `file` paths are taken from `baseFolder`.
SimConfig parseSimConfig(const nlohmann::json& document, const std::filesystem::path& baseFolder);

/// Reads and parses a config file; throws ConfigError naming the file and the problem.
SimConfig loadSimConfig(const std::filesystem::path& file);

/// The demo set: 16 named channels, hourly recordings over the two days before `now` (civil
/// seconds, local time), a few MB each, throttled so progress is visible.
SimConfig demoSimConfig(std::int64_t now);

/// Seconds since 1970-01-01 00:00:00 of a civil date and time, no time zone. Fields out of
/// their usual range roll over, so any six 32-bit values give a result.
std::int64_t civilSeconds(const WireTime& time);
WireTime civilTime(std::int64_t seconds);

/// "YYYY-MM-DD HH:MM:SS", checked strictly.
std::optional<std::int64_t> parseCivilTime(const std::string& text);

/// The current local time as civil seconds.
std::int64_t localNow();

}  // namespace dvr::sim
