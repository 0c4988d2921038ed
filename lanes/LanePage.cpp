/*
 * Builds one standalone HTML page as a single string: a head with inline style, the title, a
 * totals table, an optional problem list and a legend. Then comes one section per group, whose
 * drawing comes from laneGroupSvg. Every text taken from the chart or from texts passes through
 * xmlEscaped.
 */
#include "lanes/LanePage.h"

#include <algorithm>

namespace dvr {

namespace {

// The style is embedded in the page, so the page needs no file beside it; its class names match
// those written below.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:16px;color:#222;background:#fafafa}"
    "h1{font-size:20px;margin:0 0 4px}.subtitle{color:#666;margin:0 0 12px}"
    "table.totals{border-collapse:collapse;margin:0 0 12px}"
    "table.totals td{padding:2px 14px 2px 0}table.totals td.value{font-weight:bold;text-align:right}"
    ".problems{color:#a01818}.legend span.swatch{display:inline-block;width:14px;height:10px;margin:0 4px 0 12px;"
    "border:1px solid #999}"
    "section.group{background:#fff;border:1px solid #ddd;margin:8px 0;padding:6px}"
    "section.group.problem{border-color:#d88}h2{font-size:14px;margin:0 0 2px}"
    ".summary{color:#555;font-size:12px;margin:0 0 4px}.note{color:#a01818;font-size:12px;margin:0 0 4px}"
    "details>summary{cursor:pointer;font-weight:bold;margin:12px 0 4px}";

std::string groupSection(const LaneChart& chart, const LaneGroup& group, const LaneSvgStyle& style) {
    // The problem class draws the red border, and data-group carries the group's key for readers
    // of the page.
    std::string html = std::string("<section class=\"group") + (group.problem ? " problem" : "") + "\" data-group=\"" +
                       xmlEscaped(group.key) + "\"><h2>" + xmlEscaped(group.name) + "</h2>";
    if (!group.summary.empty()) html += "<p class=\"summary\">" + xmlEscaped(group.summary) + "</p>";
    if (!group.note.empty()) html += "<p class=\"note\">" + xmlEscaped(group.note) + "</p>";
    html += laneGroupSvg(chart, group, style);
    html += "</section>\n";
    return html;
}

}  // namespace

std::string lanePageHtml(const LaneChart& chart, const LanePageTexts& texts, const LaneSvgStyle& style,
                         std::size_t openGroups) {
    // The language goes into both lang and xml:lang, so HTML and XML readers see the same value.
    std::string html = "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"" +
                       xmlEscaped(texts.language) + "\" xml:lang=\"" + xmlEscaped(texts.language) +
                       "\"><head><meta charset=\"utf-8\"/><title>" + xmlEscaped(texts.title) +
                       "</title><style>" + kStyle + "</style></head><body>\n";
    // The subtitle paragraph is written even when empty.
    html += "<h1>" + xmlEscaped(texts.title) + "</h1><p class=\"subtitle\">" + xmlEscaped(texts.subtitle) + "</p>\n";
    html += "<table class=\"totals\">";
    for (const auto& [label, value] : texts.totals)
        html += "<tr><td>" + xmlEscaped(label) + "</td><td class=\"value\">" + xmlEscaped(value) + "</td></tr>";
    html += "</table>\n";
    if (!texts.problems.empty()) {
        html += "<div class=\"problems\"><b>" + xmlEscaped(texts.problemsHeading) + "</b><ul>";
        for (const std::string& problem : texts.problems) html += "<li>" + xmlEscaped(problem) + "</li>";
        html += "</ul></div>\n";
    }
    html += "<p class=\"legend\"><b>" + xmlEscaped(texts.legendHeading) + "</b>";
    for (const MarkKind& kind : chart.kinds)
        html += "<span class=\"swatch\" style=\"background:" + xmlEscaped(kind.colour) + "\"></span>" + xmlEscaped(kind.label);
    // The gap swatch uses the same grey the lane drawing fills gaps with, so the legend matches
    // the drawing.
    html += "<span class=\"swatch\" style=\"background:#e4e4e4\"></span>" + xmlEscaped(texts.gapLabel) + "</p>\n";

    // Problems first, so the morning's reader starts where the work is; the rest keeps its order.
    std::vector<const LaneGroup*> problems, fine;
    // The split is stable: each list keeps the chart's order.
    for (const LaneGroup& group : chart.groups) (group.problem ? problems : fine).push_back(&group);
    for (const LaneGroup* group : problems) html += groupSection(chart, *group, style);
    // Folding counts all groups, problem ones included. With openGroups 12, three problem groups
    // and ten fine groups make 13, so the ten fine ones go inside a details element. Problem
    // groups are never folded, and nothing folds when there is no fine group.
    const bool fold = problems.size() + fine.size() > openGroups && !fine.empty();
    if (fold)
        html += "<details><summary>" + xmlEscaped(texts.fineGroupsHeading) + " (" + std::to_string(fine.size()) +
                ")</summary>\n";
    for (const LaneGroup* group : fine) html += groupSection(chart, *group, style);
    if (fold) html += "</details>\n";
    html += "</body></html>\n";
    return html;
}

}  // namespace dvr
