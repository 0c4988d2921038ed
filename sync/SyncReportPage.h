#pragma once
// The sync report as a page to look at: one lane per DVR and channel over the run's span,
// each recording coloured by what the run made of it, the gaps where a DVR listed nothing,
// DVRs that could not be reached as labelled empty lanes, the totals above, problem DVRs
// first. One self-contained HTML file in the interface's language.

#include <filesystem>
#include <string>

#include "lanes/LaneChart.h"
#include "sync/SyncReport.h"
#include "text/TimeText.h"

namespace dvr {

enum class ReportLanguage { Chinese, English };

/// What the page calls a recording's outcome, as the word of its mark's class: "downloaded"
/// (fetched by this run), "complete" (already in the folder), "failed", "cut" (the transfer
/// ended short: cut or stalled), "unconfirmed", "skipped" (left out: another run's claim, the
/// disk floor), "would-download" (a dry run).
std::string syncPageKindOf(const SyncFileReport& file);

/// The lanes of `report` over [from, to], DVRs with a problem first.
LaneChart syncReportLanes(const SyncReport& report, const CivilTime& from, const CivilTime& to, ReportLanguage language);

/// The whole page; `madeAt` ("2024-05-02 03:00:00") is said under the heading.
std::string syncReportHtml(const SyncReport& report, const CivilTime& from, const CivilTime& to,
                           ReportLanguage language, const std::string& madeAt);

/// Writes the page to `file` as writeSyncReport writes a report (new file renamed over the
/// old, never through a link). Throws std::runtime_error naming the file.
void writeSyncReportPage(const SyncReport& report, const CivilTime& from, const CivilTime& to,
                         ReportLanguage language, const std::filesystem::path& file);

/// The page kept beside a report: report.csv → report.html.
std::filesystem::path reportPageBeside(const std::filesystem::path& report);

}  // namespace dvr
