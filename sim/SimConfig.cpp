/*
 * Turns a JSON config into a SimConfig and supplies the time arithmetic the simulator uses. Times
 * are civil seconds: a wall-clock date and time counted from 1970-01-01 00:00:00 as if it were
 * UTC, with no time zone applied, so config times, DVR record times and localNow() share one
 * scale. parseSimConfig checks every key, type and range and throws ConfigError with a path such
 * as recordings[2].start. loadSimConfig reads a file and prefixes its name, and demoSimConfig
 * builds a demo of hourly recordings.
 */
#include "sim/SimConfig.h"

#include "text/TimeText.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sim/ContentGenerator.h"
#include "text/Utf8Path.h"

namespace dvr::sim {

namespace {

using nlohmann::json;

// Division rounding toward negative infinity, unlike C++ /, which rounds toward zero: floorDiv(-7,
// 2) is -4, not -3. b must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to a proleptic Gregorian date (month 1..12).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Counts years from March so the leap day falls last; January and February belong to the
    // previous year.
    year -= month <= 2;
    const std::int64_t era = floorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    // The month is renumbered from March as 0, so January becomes 10, and (153 * m + 2) / 5 gives
    // the days before that month; January 1 is day 306.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The offset makes 1970-01-01 map to 0: era 4, yearOfEra 369 and dayOfYear 306 give dayOfEra
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// Every accepted top-level key; rejectUnknownKeys turns a misspelled key into an error instead of
// leaving that setting unset.
const std::set<std::string> kTopKeys = {"user",           "password",           "channel_count",
                                        "channel_names",  "channel_names_fail", "login_failures",
                                        "rate_kb_per_s",  "fail_query_channels", "login_delay_ms",
                                        "query_delay_ms", "recordings"};
const std::set<std::string> kRecordingKeys = {"channel",       "start",          "end",          "size_kb",
                                              "file",          "refuse_download", "drop_after_kb", "stall_after_kb",
                                              "refuse_times",  "hang_request"};

void rejectUnknownKeys(const json& object, const std::set<std::string>& known, const std::string& where) {
    for (const auto& item : object.items())
        if (!known.count(item.key())) throw ConfigError(where + "unknown key '" + item.key() + "'");
}

// Both bounds are inclusive, and a JSON float such as 3.0 fails the integer check; the name goes
// into both error messages.
std::int64_t integerIn(const json& value, const std::string& name, std::int64_t low, std::int64_t high) {
    if (!value.is_number_integer()) throw ConfigError(name + " must be an integer");
    const auto number = value.get<std::int64_t>();
    if (number < low || number > high)
        throw ConfigError(name + " must be between " + std::to_string(low) + " and " + std::to_string(high));
    return number;
}

std::string textOf(const json& value, const std::string& name) {
    if (!value.is_string()) throw ConfigError(name + " must be a string");
    return value.get<std::string>();
}

bool booleanOf(const json& value, const std::string& name) {
    if (!value.is_boolean()) throw ConfigError(name + " must be true or false");
    return value.get<bool>();
}

// Throws with the offending text quoted, so the message names both the place and the value.
std::int64_t timeOf(const json& value, const std::string& name) {
    const std::string text = textOf(value, name);
    const auto seconds = parseCivilTime(text);
    if (!seconds) throw ConfigError(name + " '" + text + "' is not a time of the form YYYY-MM-DD HH:MM:SS");
    return *seconds;
}

// 0x7FFFFFFF is the largest int32, so the casts of these ranges to std::int32_t cannot overflow.
constexpr std::int64_t kMaxKb = 0x7FFFFFFF;
constexpr std::int64_t kMaxCount = 0x7FFFFFFF;  // refusals
constexpr std::int64_t kMaxDelayMs = 0x7FFFFFFF;  // about 24 days: as good as never

SimRecording parseRecording(const json& item, std::size_t index, int channelCount,
                            const std::filesystem::path& baseFolder) {
    const std::string where = "recordings[" + std::to_string(index) + "]";
    if (!item.is_object()) throw ConfigError(where + " must be an object");
    rejectUnknownKeys(item, kRecordingKeys, where + ": ");
    // Only channel, start and end are required; every other key, when absent, leaves the field as
    // SimRecording sets it.
    for (const char* required : {"channel", "start", "end"})
        if (!item.contains(required)) throw ConfigError(where + ": '" + required + "' is missing");

    SimRecording recording;
    recording.channel = static_cast<int>(integerIn(item["channel"], where + ".channel", 1, channelCount));
    recording.start = timeOf(item["start"], where + ".start");
    recording.end = timeOf(item["end"], where + ".end");
    // end equal to start is allowed; both bounds are inclusive in the query overlap test start <=
    // to && end >= from.
    if (recording.end < recording.start) throw ConfigError(where + ": end is before start");

    if (item.contains("file")) {
        // Relative paths are resolved against baseFolder; an absolute one replaces it under
        // std::filesystem's operator/.
        const std::filesystem::path path = baseFolder / pathFromUtf8(textOf(item["file"], where + ".file"));
        std::error_code error;
        const auto bytes = std::filesystem::file_size(path, error);
        if (error || !std::filesystem::is_regular_file(path))
            throw ConfigError(where + ".file: cannot read " + utf8FromPath(path));
        recording.file = path;
        recording.contentBytes = bytes;
        // Rounded up to whole KB and capped, so a 1500-byte file gives (1500 + 1023) / 1024 = 2.
        recording.sizeKb = static_cast<std::int32_t>(std::min<std::uint64_t>((bytes + 1023) / 1024, kMaxKb));
    }
    // size_kb overrides the announced size even when there is a file, but contentBytes stays the
    // file's length, so the two can disagree. Without a file, size_kb 3 gives 3072 bytes.
    if (item.contains("size_kb")) {
        recording.sizeKb = static_cast<std::int32_t>(integerIn(item["size_kb"], where + ".size_kb", 0, kMaxKb));
        if (!recording.file) recording.contentBytes = static_cast<std::uint64_t>(recording.sizeKb) * 1024;
    } else if (!recording.file) {
        throw ConfigError(where + ": needs 'size_kb' or 'file'");
    }
    if (item.contains("refuse_download"))
        recording.refuseDownload = booleanOf(item["refuse_download"], where + ".refuse_download");
    if (item.contains("drop_after_kb"))
        recording.dropAfterKb =
            static_cast<std::int32_t>(integerIn(item["drop_after_kb"], where + ".drop_after_kb", 0, kMaxKb));
    if (item.contains("stall_after_kb"))
        recording.stallAfterKb =
            static_cast<std::int32_t>(integerIn(item["stall_after_kb"], where + ".stall_after_kb", 0, kMaxKb));
    if (item.contains("refuse_times"))
        recording.refuseTimes =
            static_cast<std::int32_t>(integerIn(item["refuse_times"], where + ".refuse_times", 0, kMaxCount));
    if (item.contains("hang_request"))
        recording.hangRequest = booleanOf(item["hang_request"], where + ".hang_request");
    return recording;
}

}  // namespace

std::int64_t civilSeconds(const WireTime& time) {
    // Out-of-range months roll into the year through floorDiv: month 13 of 2023 gives 2024-01, and
    // month 0 of 2024 gives 2023-12.
    const std::int64_t monthIndex = std::int64_t{time.field[1]} - 1;
    const std::int64_t year = std::int64_t{time.field[0]} + floorDiv(monthIndex, 12);
    const std::int64_t month = monthIndex - floorDiv(monthIndex, 12) * 12 + 1;
    // Day, hour, minute and second are added as offsets, not validated, so day 0 is the last day
    // of the previous month.
    const std::int64_t days = daysFromCivil(year, month, 1) + std::int64_t{time.field[2]} - 1;
    return days * 86400 + std::int64_t{time.field[3]} * 3600 + std::int64_t{time.field[4]} * 60 + time.field[5];
}

WireTime civilTime(std::int64_t seconds) {
    // floorDiv keeps inDay within 0..86399 for times before 1970: -1 gives day -1 at 23:59:59,
    // which is 1969-12-31.
    const std::int64_t days = floorDiv(seconds, 86400);
    const std::int64_t inDay = seconds - days * 86400;
    // Inverse of daysFromCivil.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    // Subtracts the leap days within the era to get the year 0..399, counted from March.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp is the month counted from March as 0, so mp 10 and 11 are January and February of the
    // next year, hence the year + 1 below.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2);
    WireTime time;
    time.field[0] = static_cast<std::int32_t>(year);
    time.field[1] = static_cast<std::int32_t>(month);
    time.field[2] = static_cast<std::int32_t>(day);
    time.field[3] = static_cast<std::int32_t>(inDay / 3600);
    time.field[4] = static_cast<std::int32_t>(inDay / 60 % 60);
    time.field[5] = static_cast<std::int32_t>(inDay % 60);
    return time;
}

std::optional<std::int64_t> parseCivilTime(const std::string& text) {
    const auto time = parseTimeText(text);
    if (!time) return std::nullopt;
    // Converts the parsed text to civil seconds; the result is nullopt when parseTimeText rejects
    // the text.
    return civilSeconds(WireTime{{time->year, time->month, time->day, time->hour, time->minute, time->second}});
}

std::int64_t localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // tm_year counts from 1900 and tm_mon from 0. The local wall-clock reading is taken without
    // its time zone offset, matching the scale of config times.
    return civilSeconds(WireTime{{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                  local.tm_sec}});
}

SimConfig parseSimConfig(const json& document, const std::filesystem::path& baseFolder) {
    if (!document.is_object()) throw ConfigError("the config must be a JSON object");
    rejectUnknownKeys(document, kTopKeys, "");
    SimConfig config;
    if (document.contains("user")) config.user = textOf(document["user"], "user");
    if (document.contains("password")) config.password = textOf(document["password"], "password");
    // Checked after both are read, since either may be absent.
    if (config.user.size() > kMaxAccountBytes || config.password.size() > kMaxAccountBytes)
        throw ConfigError("user and password are at most " + std::to_string(kMaxAccountBytes) + " bytes");
    if (document.contains("channel_count"))
        config.channelCount = static_cast<int>(integerIn(document["channel_count"], "channel_count", 1, 255));
    if (document.contains("channel_names")) {
        const json& names = document["channel_names"];
        if (!names.is_array()) throw ConfigError("channel_names must be an array of strings");
        // Only kMaxChannelNames bounds the count of names, so there may be fewer or more names
        // than channel_count.
        if (names.size() > kMaxChannelNames)
            throw ConfigError("channel_names holds at most " + std::to_string(kMaxChannelNames) + " names");
        for (std::size_t i = 0; i < names.size(); ++i)
            config.channelNames.push_back(textOf(names[i], "channel_names[" + std::to_string(i) + "]"));
    }
    if (document.contains("channel_names_fail"))
        config.channelNamesFail = booleanOf(document["channel_names_fail"], "channel_names_fail");
    if (document.contains("login_failures"))
        config.loginFailures = static_cast<int>(integerIn(document["login_failures"], "login_failures", 0, 1000000));
    if (document.contains("rate_kb_per_s"))
        config.rateKbPerS = static_cast<std::int32_t>(integerIn(document["rate_kb_per_s"], "rate_kb_per_s", 0, kMaxKb));
    if (document.contains("login_delay_ms"))
        config.loginDelayMs =
            static_cast<std::int32_t>(integerIn(document["login_delay_ms"], "login_delay_ms", 0, kMaxDelayMs));
    if (document.contains("query_delay_ms"))
        config.queryDelayMs =
            static_cast<std::int32_t>(integerIn(document["query_delay_ms"], "query_delay_ms", 0, kMaxDelayMs));
    if (document.contains("fail_query_channels")) {
        const json& channels = document["fail_query_channels"];
        if (!channels.is_array()) throw ConfigError("fail_query_channels must be an array of channel numbers");
        for (std::size_t i = 0; i < channels.size(); ++i)
            config.failQueryChannels.push_back(static_cast<int>(
                integerIn(channels[i], "fail_query_channels[" + std::to_string(i) + "]", 1, config.channelCount)));
    }
    if (document.contains("recordings")) {
        const json& recordings = document["recordings"];
        if (!recordings.is_array()) throw ConfigError("recordings must be an array");
        // Each recording gets its index for error messages, and its channel is checked against the
        // count read above.
        for (std::size_t i = 0; i < recordings.size(); ++i)
            config.recordings.push_back(parseRecording(recordings[i], i, config.channelCount, baseFolder));
    }
    return config;
}

SimConfig loadSimConfig(const std::filesystem::path& file) {
    // Binary mode, so the parser sees the bytes unchanged.
    std::ifstream in(file, std::ios::binary);
    const std::string name = utf8FromPath(file);
    if (!in) throw ConfigError(name + ": cannot open the file");
    json document;
    try {
        document = json::parse(in);
    } catch (const json::exception& error) {
        throw ConfigError(name + ": not valid JSON: " + error.what());
    }
    try {
        // Recording files are resolved relative to the config file's own folder, not the working
        // directory.
        return parseSimConfig(document, file.parent_path());
    } catch (const ConfigError& error) {
        // Adds the file name before the recordings[i] path already in the message.
        throw ConfigError(name + ": " + error.what());
    }
}

SimConfig demoSimConfig(std::int64_t now) {
    SimConfig config;
    config.channelNames = {"Front door", "Back door",  "Car park",   "Loading bay", "Reception", "Lobby",
                           "Stairs",     "Corridor 1", "Corridor 2", "Warehouse",   "Office",    "Canteen",
                           "Garden",     "Gate",       "Roof",       "Server room"};
    // About 512 KB/s per transfer: a few seconds per file, so rate and remaining time show.
    config.rateKbPerS = 512;
    // Start of the current hour: now 10000 gives 7200, and floorDiv keeps this right for negative
    // times.
    const std::int64_t lastHour = floorDiv(now, 3600) * 3600;
    for (int channel = 1; channel <= config.channelCount; ++channel) {
        // Makes 48 hourly recordings per channel, the last ending one second before lastHour.
        for (std::int64_t start = lastHour - 48 * 3600; start < lastHour; start += 3600) {
            SimRecording recording;
            recording.channel = channel;
            recording.start = start;
            recording.end = start + 3599;
            // 2 to 6 MB, varying from file to file but the same on every run.
            recording.sizeKb = 2048 + static_cast<std::int32_t>(contentSeed(channel, start) * 2654435761ULL % 4096);
            recording.contentBytes = static_cast<std::uint64_t>(recording.sizeKb) * 1024;
            config.recordings.push_back(recording);
        }
    }
    return config;
}

}  // namespace dvr::sim
