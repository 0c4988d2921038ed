#include "sync/SyncReport.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "text/NewFileBeside.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

std::string lowerExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace

std::string syncFileStateText(SyncFileState state) {
    switch (state) {
        case SyncFileState::Downloaded: return "downloaded";
        case SyncFileState::Skipped: return "skipped";
        case SyncFileState::Failed: return "failed";
        case SyncFileState::WouldDownload: return "download";
        case SyncFileState::Removed: return "removed";
        case SyncFileState::WouldRemove: return "remove";
        case SyncFileState::Unconfirmed: return "unconfirmed";
    }
    return "failed";
}

std::string syncReportJson(const SyncReport& report) {
    using Json = nlohmann::ordered_json;
    Json hosts = Json::array();
    for (const SyncHostReport& host : report.hosts) {
        hosts.push_back(Json{{"host", host.host},
                             {"port", host.port},
                             {"login", host.loginOk ? "ok" : "failed"},
                             {"reason", host.reason},
                             {"files", host.files},
                             {"downloaded", host.downloaded},
                             {"skipped", host.skipped},
                             {"failed", host.failed},
                             {"unconfirmed", host.unconfirmed},
                             {"failed_channels", host.failedChannels},
                             {"truncated_channels", host.truncatedChannels}});
    }
    const auto compact = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
    // A text as a JSON string. Most are printable ASCII with nothing to escape (hosts, times,
    // states) and are written as they are; the rest go through the library, which escapes them
    // and replaces bytes that are not UTF-8.
    const auto appendString = [&compact](std::string& text, const std::string& value) {
        const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
            return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
        });
        if (!plain) {
            text += compact(Json(value));
            return;
        }
        text += '"';
        text += value;
        text += '"';
    };
    // The files one at a time, written field by field: a fleet's report lists tens of
    // thousands, and a JSON value for each (let alone a tree of all) costs more than a night
    // with nothing to fetch spends on everything else.
    std::string text = "{\"hosts\":" + compact(hosts) + ",\"files\":[";
    for (std::size_t i = 0; i < report.files.size(); ++i) {
        const SyncFileReport& file = report.files[i];
        if (i > 0) text += ',';
        text += "{\"host\":";
        appendString(text, file.host);
        text += ",\"port\":" + std::to_string(file.port) + ",\"channel\":" + std::to_string(file.channel) + ",\"start\":";
        appendString(text, file.start);
        text += ",\"end\":";
        appendString(text, file.end);
        text += ",\"size_kb\":" + std::to_string(file.sizeKb) + ",\"path\":";
        appendString(text, file.path);
        text += ",\"state\":";
        appendString(text, syncFileStateText(file.state));
        text += ",\"reason\":";
        appendString(text, file.reason);
        text += '}';
    }
    Json removed = Json::array();
    for (const SyncFileReport& file : report.removed) removed.push_back(file.path);
    text += "],\"removed\":" + compact(removed) + ",\"problems\":" + compact(report.problems) +
            ",\"leftovers_removed\":" + std::to_string(report.leftoversRemoved) +
            ",\"lines_mended\":" + std::to_string(report.linesMended) + "}";
    return text;
}

std::string syncReportCsv(const SyncReport& report) {
    std::string text = "host,port,channel,start,end,size_kb,path,state,reason\r\n";
    for (const auto* list : {&report.files, &report.removed})
    for (const SyncFileReport& file : *list) {
        text += csvField(file.host) + ',' + std::to_string(file.port) + ',' + std::to_string(file.channel) + ',' +
                csvField(file.start) + ',' + csvField(file.end) + ',' + std::to_string(file.sizeKb) + ',' +
                csvField(file.path) + ',' + syncFileStateText(file.state) + ',' + csvField(file.reason) + "\r\n";
    }
    return text;
}

bool isSyncReportFileName(const std::filesystem::path& file) {
    const std::string extension = lowerExtension(file);
    return extension == ".json" || extension == ".csv";
}

void writeSyncReport(const SyncReport& report, const std::filesystem::path& file) {
    // A byte order mark before the CSV: without one, Excel on a Chinese Windows reads the file in
    // the ANSI code page and shows the paths and reasons as mojibake.
    const std::string text =
        lowerExtension(file) == ".csv" ? "\xEF\xBB\xBF" + syncReportCsv(report) : syncReportJson(report) + '\n';
    // Written new and renamed over the old one: a link planted where the report goes (it may
    // be inside the output folder) is replaced, never written through. A folder that is not
    // there is a mistyped path, not one to make.
    std::error_code error;
    if (file.has_parent_path() && !std::filesystem::is_directory(file.parent_path(), error))
        throw std::runtime_error("Cannot write the report " + utf8FromPath(file) + ": its folder does not exist");
    try {
        replaceFileWhole(file, text);
    } catch (const std::system_error& problem) {
        throw std::runtime_error("Cannot write the report " + utf8FromPath(file) + ": " + problem.what());
    }
}

}  // namespace dvr
