#pragma once
// A page of lanes a person opens in a browser: a heading, the totals, the problems, a legend
// and one drawing per group (problem groups first and open; with many groups the others are
// folded so hundreds of DVRs stay readable). One file, no scripts, nothing fetched from
// elsewhere; written as XHTML-compatible HTML, so an XML parser reads it as well.

#include <string>
#include <utility>
#include <vector>

#include "lanes/LaneChart.h"
#include "lanes/LaneSvg.h"

namespace dvr {

struct LanePageTexts {
    std::string language = "en";  // the html element's lang: "en", "zh-CN"
    std::string title;
    std::string subtitle;           // the span and when the page was made
    std::vector<std::pair<std::string, std::string>> totals;  // label, value
    std::string problemsHeading;
    std::vector<std::string> problems;
    std::string legendHeading;
    std::string gapLabel;           // the legend's name for a gap
    std::string fineGroupsHeading;  // over the folded groups: "DVRs without problems"
};

/// Groups are drawn problem ones first, each kind in the order given; within that the chart's
/// order stands. More than `openGroups` groups without a problem are folded.
std::string lanePageHtml(const LaneChart& chart, const LanePageTexts& texts, const LaneSvgStyle& style,
                         std::size_t openGroups = 12);

}  // namespace dvr
