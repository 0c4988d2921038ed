/*
 * Converts a PackageManifest to JSON text and back. manifestText writes every recording and
 * left-out row under fixed snake_case keys, as two-space indented text ending in a newline.
 * parseManifest reads the same keys back and returns nothing when the format differs or any field
 * is missing or has the wrong type. The two must agree key for key: a key renamed on one side only
 * makes every new manifest unreadable. Keys that parseManifest does not read are ignored.
 */
#include "evidence/PackageManifest.h"

#include <nlohmann/json.hpp>

namespace dvr {

namespace {

using nlohmann::json;

// from and to are stored as the selection holds them; this function does not parse or reformat
// them.
json selectionJson(const PackageSelection& selection) {
    return {{"hosts", selection.hosts},
            {"channel", selection.channel},
            {"from", selection.from},
            {"to", selection.to},
            {"files", selection.files}};
}

// These thirteen keys are the same ones parseManifest requires for each recording row.
json recordingJson(const PackagedRecording& recording) {
    return {{"path", recording.path},
            {"host", recording.host},
            {"port", recording.port},
            {"channel", recording.channel},
            {"channel_name", recording.channelName},
            {"start", recording.start},
            {"end", recording.end},
            {"utc_offset", recording.utcOffset},
            {"size_kb", recording.sizeKb},
            {"bytes", recording.bytes},
            {"sha256", recording.sha256},
            {"downloaded_utc", recording.downloadedUtc},
            {"run", recording.run}};
}

// The nine keys here must match the ones parseManifest reads from each left_out row.
json leftOutJson(const LeftOutRecording& recording) {
    return {{"host", recording.host},
            {"port", recording.port},
            {"channel", recording.channel},
            {"start", recording.start},
            {"end", recording.end},
            {"size_kb", recording.sizeKb},
            {"path", recording.path},
            {"state", recording.state},
            {"why", recording.why}};
}

}  // namespace

std::string manifestText(const PackageManifest& manifest) {
    // Arrays keep their insertion order, so recordings and left-out rows appear in the order the
    // manifest holds them, even though object keys are sorted.
    json recordings = json::array();
    for (const auto& recording : manifest.recordings) recordings.push_back(recordingJson(recording));
    json leftOut = json::array();
    for (const auto& recording : manifest.leftOut) leftOut.push_back(leftOutJson(recording));
    // nlohmann's object keeps its keys sorted: the text does not depend on the order above.
    const json document{{"format", manifest.format},
                        {"case", manifest.caseName},
                        {"operator", manifest.operatorName},
                        {"program", manifest.program},
                        {"machine", manifest.machine},
                        {"created_utc", manifest.createdUtc},
                        {"public_key_sha256", manifest.keyFingerprint},
                        {"selection", selectionJson(manifest.selection)},
                        {"recordings", recordings},
                        {"left_out", leftOut},
                        {"sha256sums_sha256", manifest.sha256sumsSha256}};
    // Invalid UTF-8 (a name from a confused DVR) is written as U+FFFD rather than failing
    // the whole package.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<PackageManifest> parseManifest(const std::string& text) {
    // Every failure inside ends in the one catch below: parse_error for bad text, out_of_range for
    // a missing key, type_error for a field of the wrong kind. Each yields nothing rather than a
    // half-filled manifest.
    try {
        const json document = json::parse(text);
        PackageManifest manifest;
        manifest.format = document.at("format").get<std::string>();
        // The format is checked first, so a manifest of another format is rejected before any
        // other field is read.
        if (manifest.format != kManifestFormat) return std::nullopt;
        manifest.caseName = document.at("case").get<std::string>();
        manifest.operatorName = document.at("operator").get<std::string>();
        manifest.program = document.at("program").get<std::string>();
        manifest.machine = document.at("machine").get<std::string>();
        manifest.createdUtc = document.at("created_utc").get<std::string>();
        manifest.keyFingerprint = document.at("public_key_sha256").get<std::string>();
        manifest.sha256sumsSha256 = document.at("sha256sums_sha256").get<std::string>();
        const json& selection = document.at("selection");
        manifest.selection.hosts = selection.at("hosts").get<std::vector<std::string>>();
        // get<int> on a string throws type_error, so "channel": "3" rejects the whole manifest.
        manifest.selection.channel = selection.at("channel").get<int>();
        manifest.selection.from = selection.at("from").get<std::string>();
        manifest.selection.to = selection.at("to").get<std::string>();
        manifest.selection.files = selection.at("files").get<std::vector<std::string>>();
        // Every row needs all thirteen keys; one missing key in any row rejects the manifest.
        for (const json& row : document.at("recordings")) {
            PackagedRecording recording;
            recording.path = row.at("path").get<std::string>();
            recording.host = row.at("host").get<std::string>();
            recording.port = row.at("port").get<int>();
            recording.channel = row.at("channel").get<int>();
            recording.channelName = row.at("channel_name").get<std::string>();
            recording.start = row.at("start").get<std::string>();
            recording.end = row.at("end").get<std::string>();
            recording.utcOffset = row.at("utc_offset").get<std::string>();
            // Sizes are read as 64-bit values, so recordings above 2 GiB read back unchanged.
            recording.sizeKb = row.at("size_kb").get<std::int64_t>();
            recording.bytes = row.at("bytes").get<std::int64_t>();
            recording.sha256 = row.at("sha256").get<std::string>();
            recording.downloadedUtc = row.at("downloaded_utc").get<std::string>();
            recording.run = row.at("run").get<std::string>();
            manifest.recordings.push_back(std::move(recording));
        }
        // A left_out row needs its nine keys. An empty array is valid and leaves leftOut empty.
        for (const json& row : document.at("left_out")) {
            LeftOutRecording recording;
            recording.host = row.at("host").get<std::string>();
            recording.port = row.at("port").get<int>();
            recording.channel = row.at("channel").get<int>();
            recording.start = row.at("start").get<std::string>();
            recording.end = row.at("end").get<std::string>();
            recording.sizeKb = row.at("size_kb").get<std::int64_t>();
            recording.path = row.at("path").get<std::string>();
            recording.state = row.at("state").get<std::string>();
            recording.why = row.at("why").get<std::string>();
            manifest.leftOut.push_back(std::move(recording));
        }
        return manifest;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace dvr
