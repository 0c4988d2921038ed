/*
 * Turns a SyncReport into one HTML page. kindOf sorts each recording into one of seven mark kinds
 * from its state and reason. syncReportLanes groups the files by DVR (host:port) and channel into
 * a LaneChart, with a summary and a problem flag per DVR. syncReportHtml adds the run's totals and
 * the headings in the chosen language, then hands chart and texts to lanePageHtml.
 * writeSyncReportPage checks the folder and writes the page whole. All words come from one of two
 * PageWords tables, picked by wordsOf.
 */
#include "sync/SyncReportPage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>
#include <system_error>

#include "lanes/LanePage.h"
#include "lanes/LaneTime.h"
#include "text/NewFileBeside.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

// The marks' kinds in legend order; their indices are the marks' kind numbers.
enum Kind { Downloaded, Complete, Failed, Cut, Unconfirmed, Skipped, WouldDownload, KindCount };

// key is the kind's word (the mark's class and the chart kind's key), colour is the colour given
// to that chart kind, and the two labels are its legend text in each language.
struct KindLook {
    const char* key;
    const char* colour;
    const char* chinese;
    const char* english;
};

// Indexed by Kind value, so the entries must stay in the enum's order; KindCount sizes the array.
constexpr std::array<KindLook, KindCount> kKinds{{
    {"downloaded", "#2f9e44", "本次下载", "downloaded now"},
    {"complete", "#9bc7e8", "已完整", "already complete"},
    {"failed", "#d6336c", "失败", "failed"},
    {"cut", "#f76707", "中断", "cut"},
    {"unconfirmed", "#fcc419", "未确认", "unconfirmed"},
    {"skipped", "#845ef7", "已跳过", "skipped"},
    {"would-download", "#74c0fc", "将下载", "would download"},
}};

/// The page's texts in one language.
struct PageWords {
    const char* title;
    // Takes three %s, filled by formatted with the span's start, its end and the page's making
    // time.
    const char* span;          // "%s to %s, made %s"
    const char* dvrs;
    const char* unreachable;
    const char* recordings;
    const char* fetchedSize;
    const char* problems;
    const char* legend;
    const char* gap;
    const char* fineDvrs;
    const char* channel;       // "通道%d" / "channel %d"
    const char* notReached;    // "could not be reached: %s"
    const char* listingFailed;
    const char* listingTruncated;
    const char* removed;
};

// Positional: the texts follow PageWords' field order, and each pattern must keep the same
// conversions as its English twin, since formatted passes strings and channelName an int.
constexpr PageWords kChinese{
    "同步报告", "%s 至 %s，生成于 %s", "录像机", "无法连接的录像机", "录像", "本次下载大小", "问题",
    "图例", "无录像", "无问题的录像机", "%d通道", "无法连接：%s", "该通道的录像未能列出",
    "该通道的录像未能全部列出", "按保留期删除"};
constexpr PageWords kEnglish{
    "Sync report", "%s to %s, made %s", "DVRs", "DVRs not reached", "Recordings", "Size downloaded now",
    "Problems", "Legend", "nothing recorded", "DVRs without problems", "channel %d", "could not be reached: %s",
    "this channel's recordings could not be listed", "this channel's listing stopped before its end",
    "Removed by retention"};

// Any language other than Chinese gets the English words.
const PageWords& wordsOf(ReportLanguage language) { return language == ReportLanguage::Chinese ? kChinese : kEnglish; }

const char* labelOf(Kind kind, ReportLanguage language) {
    return language == ReportLanguage::Chinese ? kKinds[kind].chinese : kKinds[kind].english;
}

// A skip without a reason is a file the ledger already held complete ("complete"); one with a
// reason was left out ("skipped"). Failures whose reason is "cut" or "stalled" become "cut". Files
// retention removed count as complete.
Kind kindOf(const SyncFileReport& file) {
    switch (file.state) {
        case SyncFileState::Downloaded: return Downloaded;
        case SyncFileState::Skipped: return file.reason.empty() ? Complete : Skipped;
        case SyncFileState::Unconfirmed: return Unconfirmed;
        case SyncFileState::WouldDownload: return WouldDownload;
        case SyncFileState::Failed: return file.reason == "cut" || file.reason == "stalled" ? Cut : Failed;
        case SyncFileState::Removed:
        case SyncFileState::WouldRemove: return Complete;
    }
    // Reached only for a state value outside the enum's listed ones.
    return Failed;
}

// All three strings are always passed; a pattern with fewer %s ignores the rest. Output beyond 511
// bytes is cut by snprintf.
std::string formatted(const char* pattern, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
    // Texts here are short (times, a host, a reason): a reason longer than the buffer is cut.
    char text[512];
    std::snprintf(text, sizeof text, pattern, a.c_str(), b.c_str(), c.c_str());
    return text;
}

std::string channelName(int channel, ReportLanguage language) {
    char text[64];
    std::snprintf(text, sizeof text, wordsOf(language).channel, channel);
    return text;
}

// From 1048576 KB on, the size is shown in GB with two decimals (1572864 KB gives "1.50 GB").
// Below that it is shown in MB with one (2048 KB gives "2.0 MB", 0 gives "0.0 MB").
std::string sizeText(std::int64_t kb) {
    char text[32];
    if (kb >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(kb) / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
    return text;
}

// E.g. "dvr1" and 8000 give "dvr1:8000"; the same key joins files to their host.
std::string hostKey(const std::string& host, int port) { return host + ":" + std::to_string(port); }

/// A lane's hover text for one recording: its times, size, outcome and reason.
std::string markTitle(const SyncFileReport& file, Kind kind, ReportLanguage language) {
    // E.g. "<start> – <end>  524288 KB  failed (cut)", then the path on a line of its own.
    std::string title = file.start + " – " + file.end + "  " + std::to_string(file.sizeKb) + " KB  " +
                        labelOf(kind, language);
    if (!file.reason.empty()) title += " (" + file.reason + ")";
    title += "\n" + file.path;
    return title;
}

// Uses the reentrant localtime variant of each platform; the text has the same shape as madeAt.
std::string localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

std::string syncPageKindOf(const SyncFileReport& file) { return kKinds[kindOf(file)].key; }

LaneChart syncReportLanes(const SyncReport& report, const CivilTime& from, const CivilTime& to, ReportLanguage language) {
    const PageWords& words = wordsOf(language);
    LaneChart chart;
    chart.from = civilSeconds(from);
    chart.to = civilSeconds(to);
    // Legend kinds are pushed in Kind order, so a mark's kind number indexes them.
    for (int kind = 0; kind < KindCount; ++kind)
        chart.kinds.push_back({kKinds[kind].key, labelOf(static_cast<Kind>(kind), language), kKinds[kind].colour});

    // The files come grouped by DVR, in each DVR's job order (channel, then time).
    std::map<std::string, std::map<int, std::vector<const SyncFileReport*>>> filesOf;
    // Holds pointers into report.files: the report must outlive this function's use of the map.
    // The inner map keeps channels in ascending order.
    for (const SyncFileReport& file : report.files) filesOf[hostKey(file.host, file.port)][file.channel].push_back(&file);

    for (const SyncHostReport& host : report.hosts) {
        LaneGroup group;
        // A zero port leaves the group keyed by the bare host.
        group.key = host.port ? hostKey(host.host, host.port) : host.host;
        group.name = group.key;
        std::array<int, KindCount> counts{};
        if (!host.loginOk) {
            group.problem = true;
            group.note = formatted(words.notReached, host.reason);
        }
        std::map<int, Lane> lanes;
        for (const auto& [channel, files] : filesOf[group.key]) {
            Lane& lane = lanes[channel];
            for (const SyncFileReport* file : files) {
                const Kind kind = kindOf(*file);
                ++counts[kind];
                // Any mark other than downloaded, complete or would-download flags the DVR as a
                // problem.
                if (kind != Downloaded && kind != Complete && kind != WouldDownload) group.problem = true;
                LaneMark mark;
                // An unparsable start falls back to the chart's start; an unparsable end gives a
                // zero-length mark at the start.
                mark.start = parseTimeText(file->start) ? civilSeconds(*parseTimeText(file->start)) : chart.from;
                mark.end = parseTimeText(file->end) ? civilSeconds(*parseTimeText(file->end)) : mark.start;
                mark.kind = kind;
                mark.title = markTitle(*file, kind, language);
                lane.marks.push_back(std::move(mark));
            }
        }
        // lanes[] creates an empty lane for a channel with no files, so its note still shows. A
        // channel in both lists ends with the truncated note.
        for (const int channel : host.failedChannels) lanes[channel].note = words.listingFailed;
        for (const int channel : host.truncatedChannels) lanes[channel].note = words.listingTruncated;
        if (!host.failedChannels.empty() || !host.truncatedChannels.empty()) group.problem = true;
        for (auto& [channel, lane] : lanes) {
            lane.key = std::to_string(channel);
            lane.name = channelName(channel, language);
            // std::sort is not stable: marks with equal starts may swap order.
            std::sort(lane.marks.begin(), lane.marks.end(),
                      [](const LaneMark& a, const LaneMark& b) { return a.start < b.start; });
            group.lanes.push_back(std::move(lane));
        }
        int listed = 0;
        for (const int count : counts) listed += count;
        // Only reached DVRs get a summary, e.g. "12 recordings, 10 downloaded now, 2 failed";
        // kinds with no files are left out.
        if (host.loginOk) {
            group.summary = std::to_string(listed) + " " + (language == ReportLanguage::Chinese ? "个录像" : "recordings");
            for (int kind = 0; kind < KindCount; ++kind)
                if (counts[kind] > 0)
                    group.summary += std::string(language == ReportLanguage::Chinese ? "，" : ", ") +
                                     std::to_string(counts[kind]) + " " + labelOf(static_cast<Kind>(kind), language);
        }
        chart.groups.push_back(std::move(group));
    }
    return chart;
}

std::string syncReportHtml(const SyncReport& report, const CivilTime& from, const CivilTime& to,
                           ReportLanguage language, const std::string& madeAt) {
    const PageWords& words = wordsOf(language);
    const LaneChart chart = syncReportLanes(report, from, to, language);
    LanePageTexts texts;
    texts.language = language == ReportLanguage::Chinese ? "zh-CN" : "en";
    texts.title = words.title;
    texts.subtitle = formatted(words.span, formatTimeText(from), formatTimeText(to), madeAt);
    int unreachable = 0;
    // Counts the hosts whose login failed.
    for (const SyncHostReport& host : report.hosts) unreachable += !host.loginOk;
    std::array<int, KindCount> counts{};
    std::int64_t fetchedKb = 0;
    for (const SyncFileReport& file : report.files) {
        ++counts[kindOf(file)];
        // Only Downloaded files count toward the fetched size; unconfirmed ones, though kept, do
        // not.
        if (file.state == SyncFileState::Downloaded) fetchedKb += file.sizeKb;
    }
    texts.totals.emplace_back(words.dvrs, std::to_string(report.hosts.size()));
    texts.totals.emplace_back(words.unreachable, std::to_string(unreachable));
    texts.totals.emplace_back(words.recordings, std::to_string(report.files.size()));
    // Kinds up to skipped are always listed, even at zero; would-download appears only when a dry
    // run produced some.
    for (int kind = 0; kind < KindCount; ++kind)
        if (counts[kind] > 0 || kind <= Skipped)
            texts.totals.emplace_back(labelOf(static_cast<Kind>(kind), language), std::to_string(counts[kind]));
    texts.totals.emplace_back(words.fetchedSize, sizeText(fetchedKb));
    // The removed row appears only when retention removed (or would remove) something.
    if (!report.removed.empty()) texts.totals.emplace_back(words.removed, std::to_string(report.removed.size()));
    texts.problemsHeading = words.problems;
    texts.problems = report.problems;
    texts.legendHeading = words.legend;
    texts.gapLabel = words.gap;
    texts.fineGroupsHeading = words.fineDvrs;
    LaneSvgStyle style;
    style.gapTitle = words.gap;
    style.chineseDates = language == ReportLanguage::Chinese;
    return lanePageHtml(chart, texts, style);
}

void writeSyncReportPage(const SyncReport& report, const CivilTime& from, const CivilTime& to,
                         ReportLanguage language, const std::filesystem::path& file) {
    // The page says it was made at the current local time.
    const std::string page = syncReportHtml(report, from, to, language, localTimeNow());
    std::error_code error;
    // A bare file name has no parent path and is written in the current folder. is_directory
    // reports false on an error too, which is then reported as a missing folder.
    if (file.has_parent_path() && !std::filesystem::is_directory(file.parent_path(), error))
        throw std::runtime_error("Cannot write the page " + utf8FromPath(file) + ": its folder does not exist");
    try {
        // The system_error is rethrown as runtime_error naming the page, as the header promises.
        replaceFileWhole(file, page);
    } catch (const std::system_error& problem) {
        throw std::runtime_error("Cannot write the page " + utf8FromPath(file) + ": " + problem.what());
    }
}

std::filesystem::path reportPageBeside(const std::filesystem::path& report) {
    std::filesystem::path page = report;
    // "report.csv" becomes "report.html"; a name without an extension gets ".html" added.
    page.replace_extension(".html");
    return page;
}

}  // namespace dvr
