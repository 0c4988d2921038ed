/*
 * Builds report.html from a manifest in one of two languages. reportHtml picks a ReportTexts
 * table, writes a fixed stylesheet and a table of facts, then the timeline from timelineOf, the
 * packaged recordings and the left-out ones. Every value taken from the manifest passes through
 * htmlEscaped, while the label texts are inserted as they stand. timelineOf groups both kinds of
 * recording into one lane per host, port and channel and hands the lanes to timelineSvg.
 */
#include "evidence/PackageReport.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "evidence/SignatureCheck.h"
#include "evidence/TimelineSvg.h"
#include "text/TimeText.h"

namespace dvr {

namespace {

// Holds the page's labels in one language. kChinese and kEnglish fill it by position, so a field
// added or moved here must be added or moved at the same place in both; otherwise labels shift
// under the wrong headings.
struct ReportTexts {
    const char* lang;
    const char* title;
    const char* caseLabel;
    const char* operatorLabel;
    const char* createdLabel;
    const char* machineLabel;
    const char* programLabel;
    const char* fingerprintLabel;
    const char* selectionLabel;
    const char* allDvrs;
    const char* allChannels;
    const char* channelWord;
    const char* taskFiles;
    const char* timelineHeading;
    const char* recordingsHeading;
    const char* leftOutHeading;
    const char* noneLeftOut;
    const char* fileColumn;
    const char* dvrColumn;
    const char* channelColumn;
    const char* startColumn;
    const char* endColumn;
    const char* sizeColumn;
    const char* downloadedColumn;
    const char* stateColumn;
    const char* whyColumn;
    const char* inPackage;
    const char* leftOut;
    const char* nothingListed;
    const char* howToCheck;
};

constexpr ReportTexts kChinese{
    "zh-CN", "证据包报告", "案件", "操作人", "生成时间 (UTC)", "计算机", "程序", "签名公钥指纹 (SHA-256)", "选择范围",
    "全部录像机", "全部通道", "通道", "任务的文件", "时间轴", "包内录像", "未包含的录像", "没有未包含的录像",
    "文件", "录像机", "通道", "开始", "结束", "大小", "下载时间 (UTC)", "状态", "原因", "包内", "未包含",
    "录像机未列出录像",
    "核对方法：openssl dgst -sha256 -verify public-key.pem -signature manifest.sig manifest.json；sha256sum -c SHA256SUMS；"
    "公钥指纹须与操作人另行提供的一致。"};
constexpr ReportTexts kEnglish{
    "en", "Evidence package report", "Case", "Operator", "Made (UTC)", "Machine", "Program",
    "Signing key fingerprint (SHA-256)", "Selection", "every DVR", "every channel", "channel", "a task's files",
    "Timeline", "Recordings in the package", "Recordings left out", "No recording was left out", "File", "DVR",
    "Channel", "Start", "End", "Size", "Downloaded (UTC)", "State", "Why", "in the package", "left out",
    "nothing listed",
    "To check: openssl dgst -sha256 -verify public-key.pem -signature manifest.sig manifest.json; sha256sum -c "
    "SHA256SUMS; the key's fingerprint must be the one the operator gave you separately."};

// Manifest text such as a failure reason or a channel name can hold '<' or '&', so every cell is
// escaped.
std::string cell(const std::string& text) { return "<td>" + htmlEscaped(text) + "</td>"; }
// Times and sizes read badly when broken over lines.
std::string timeCell(const std::string& text) { return "<td class=\"when\">" + htmlEscaped(text) + "</td>"; }

// Uses binary units: 1,572,864 bytes gives "1.5 MB" and 5,368,709,120 gives "5.00 GB". Anything
// under 1 MiB is shown in whole KB, so 2048 gives "2 KB". The report passes it the downloaded byte
// count, not the DVR's listed size.
std::string sizeText(std::int64_t bytes) {
    char text[32];
    if (bytes >= 1024LL * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
    else if (bytes >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024));
    else
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
    return text;
}

using LaneKey = std::tuple<std::string, int, int>;  // host, port, channel

// For example, host "dvr", port 8000, channel 2 and name "Gate" with the English texts give
// "dvr:8000 channel 2 Gate".
std::string laneLabel(const LaneKey& key, const std::string& channelName, const ReportTexts& texts) {
    const auto& [host, port, channel] = key;
    std::string label = host + ":" + std::to_string(port) + " " + texts.channelWord + " " + std::to_string(channel);
    if (!channelName.empty()) label += " " + channelName;
    return label;
}

std::string timelineOf(const PackageManifest& manifest, const ReportTexts& texts) {
    // This is a std::map, so lanes come out ordered by host text, then port, then channel,
    // whatever order the manifest holds them in.
    std::map<LaneKey, TimelineLane> lanes;
    std::optional<CivilTime> earliest, latest;
    auto widen = [&](const CivilTime& start, const CivilTime& end) {
        if (!earliest || start < *earliest) earliest = start;
        if (!latest || end > *latest) latest = end;
    };
    for (const PackagedRecording& recording : manifest.recordings) {
        const auto start = parseTimeText(recording.start);
        const auto end = parseTimeText(recording.end);
        // A recording whose times do not parse is left off the timeline but still appears in the
        // tables below.
        if (!start || !end) continue;
        TimelineLane& lane = lanes[LaneKey{recording.host, recording.port, recording.channel}];
        // Packaged recordings are added first, so a lane with any packaged recording carries its
        // channel name. A lane made only of left-out recordings has no name, since
        // LeftOutRecording holds none.
        if (lane.label.empty())
            lane.label = laneLabel({recording.host, recording.port, recording.channel}, recording.channelName, texts);
        lane.spans.push_back({*start, *end, TimelineMark::InPackage, recording.path + "  " + recording.start + " – " + recording.end});
        widen(*start, *end);
    }
    for (const LeftOutRecording& recording : manifest.leftOut) {
        const auto start = parseTimeText(recording.start);
        const auto end = parseTimeText(recording.end);
        if (!start || !end) continue;
        TimelineLane& lane = lanes[LaneKey{recording.host, recording.port, recording.channel}];
        if (lane.label.empty()) lane.label = laneLabel({recording.host, recording.port, recording.channel}, {}, texts);
        lane.spans.push_back({*start, *end, TimelineMark::LeftOut,
                              recording.start + " – " + recording.end + "  " + recording.state + ": " + recording.why});
        widen(*start, *end);
    }
    // With no lane, earliest and latest were never set. Returning here keeps the dereferences
    // below away from an empty optional, and the page then gets no timeline heading.
    if (lanes.empty()) return {};
    // The selected range when there is one: a stretch of it without recordings is a finding.
    const CivilTime from = parseTimeText(manifest.selection.from).value_or(*earliest);
    const CivilTime to = parseTimeText(manifest.selection.to).value_or(*latest);
    std::vector<TimelineLane> ordered;
    for (auto& [key, lane] : lanes) ordered.push_back(std::move(lane));
    return timelineSvg(ordered, from, to, 1100, {texts.inPackage, texts.leftOut, texts.nothingListed});
}

std::string selectionText(const PackageSelection& selection, const ReportTexts& texts) {
    // A task's files take precedence: the hosts, channel and range are then not shown, only the
    // number of files.
    if (!selection.files.empty()) return std::string(texts.taskFiles) + " (" + std::to_string(selection.files.size()) + ")";
    std::string text;
    if (selection.hosts.empty()) {
        text = texts.allDvrs;
    } else {
        for (std::size_t i = 0; i < selection.hosts.size(); ++i) text += (i ? ", " : "") + selection.hosts[i];
    }
    // For example, no hosts, channel 3 and no range give "every DVR; channel 3" in English. With a
    // range, "; from – to" follows, and either side may be empty.
    text += "; ";
    text += selection.channel == 0 ? std::string(texts.allChannels) : std::string(texts.channelWord) + " " + std::to_string(selection.channel);
    if (!selection.from.empty() || !selection.to.empty()) text += "; " + selection.from + " – " + selection.to;
    return text;
}

}  // namespace

std::string reportHtml(const PackageManifest& manifest, ReportLanguage language) {
    const ReportTexts& texts = language == ReportLanguage::Chinese ? kChinese : kEnglish;
    // The language code and the fixed title go in unescaped; only the case name from the manifest
    // is escaped.
    std::string html = std::string("<!DOCTYPE html>\n<html lang=\"") + texts.lang +
                       "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + texts.title + " – " +
                       htmlEscaped(manifest.caseName) +
                       "</title>\n<style>\n"
                       "body{font-family:sans-serif;margin:24px;color:#222}\n"
                       "table{border-collapse:collapse;margin:8px 0 20px}\n"
                       "td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;font-size:13px}\n"
                       "th{background:#f0f0f0}\n"
                       ".facts th{width:230px}\n"
                       ".fingerprint{font-family:monospace;font-size:15px;letter-spacing:1px}\n"
                       ".hash{font-family:monospace;font-size:11px;word-break:break-all;max-width:300px}\n"
                       ".when{white-space:nowrap}\n"
                       ".check{color:#555;font-size:12px}\n"
                       "</style>\n</head>\n<body>\n";
    html += std::string("<h1>") + texts.title + "</h1>\n<table class=\"facts\">\n";
    // When given, cls becomes the cell's class; the fingerprint uses it for its monospace look.
    auto fact = [&](const char* label, const std::string& value, const char* cls = nullptr) {
        html += std::string("<tr><th>") + label + "</th><td" + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" +
                htmlEscaped(value) + "</td></tr>\n";
    };
    fact(texts.caseLabel, manifest.caseName);
    fact(texts.operatorLabel, manifest.operatorName);
    fact(texts.createdLabel, manifest.createdUtc);
    fact(texts.machineLabel, manifest.machine);
    fact(texts.programLabel, manifest.program);
    // groupedFingerprint is given the fingerprint as the manifest writes it, not one computed from
    // the package's key file.
    fact(texts.fingerprintLabel, groupedFingerprint(manifest.keyFingerprint), "fingerprint");
    fact(texts.selectionLabel, selectionText(manifest.selection, texts));
    html += "</table>\n";

    // An empty timeline string drops both the heading and the SVG.
    if (const std::string timeline = timelineOf(manifest, texts); !timeline.empty())
        html += std::string("<h2>") + texts.timelineHeading + "</h2>\n" + timeline + "\n";

    html += std::string("<h2>") + texts.recordingsHeading + " (" + std::to_string(manifest.recordings.size()) + ")</h2>\n";
    html += std::string("<table>\n<tr><th>") + texts.fileColumn + "</th><th>" + texts.dvrColumn + "</th><th>" +
            texts.channelColumn + "</th><th>" + texts.startColumn + "</th><th>" + texts.endColumn + "</th><th>" +
            texts.sizeColumn + "</th><th>" + texts.downloadedColumn + "</th><th>SHA-256</th></tr>\n";
    for (const PackagedRecording& recording : manifest.recordings) {
        // Only the start cell carries the UTC offset; the end is in the same DVR clock.
        html += "<tr>" + cell(recording.path) + cell(recording.host + ":" + std::to_string(recording.port)) +
                cell(std::to_string(recording.channel) + (recording.channelName.empty() ? "" : " " + recording.channelName)) +
                timeCell(recording.start + " " + recording.utcOffset) + timeCell(recording.end) + timeCell(sizeText(recording.bytes)) +
                timeCell(recording.downloadedUtc) + "<td class=\"hash\">" + htmlEscaped(recording.sha256) + "</td></tr>\n";
    }
    html += "</table>\n";

    html += std::string("<h2>") + texts.leftOutHeading + " (" + std::to_string(manifest.leftOut.size()) + ")</h2>\n";
    // When nothing was left out, a sentence replaces the table, while the heading still shows
    // "(0)".
    if (manifest.leftOut.empty()) {
        html += std::string("<p>") + texts.noneLeftOut + "</p>\n";
    } else {
        html += std::string("<table>\n<tr><th>") + texts.dvrColumn + "</th><th>" + texts.channelColumn + "</th><th>" +
                texts.startColumn + "</th><th>" + texts.endColumn + "</th><th>" + texts.stateColumn + "</th><th>" +
                texts.whyColumn + "</th><th>" + texts.fileColumn + "</th></tr>\n";
        for (const LeftOutRecording& recording : manifest.leftOut) {
            html += "<tr>" + cell(recording.host + ":" + std::to_string(recording.port)) +
                    cell(std::to_string(recording.channel)) + timeCell(recording.start) + timeCell(recording.end) +
                    cell(recording.state) + cell(recording.why) + cell(recording.path) + "</tr>\n";
        }
        html += "</table>\n";
    }
    // The check instructions name the package's own files literally, so they stay correct only
    // while kManifestFileName and the other file-name constants keep their values.
    html += std::string("<p class=\"check\">") + htmlEscaped(texts.howToCheck) + "</p>\n</body>\n</html>\n";
    return html;
}

}  // namespace dvr
