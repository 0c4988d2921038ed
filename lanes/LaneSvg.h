#pragma once
// A group of lanes drawn as SVG: a time axis over the chart's span, then one row per lane with
// its name, the gaps where it holds nothing and a bar per mark. Every element carries what it
// shows as attributes (data-lane, data-kind, data-start, data-end) and a title a browser shows
// on hover, so a reader of the page, a script or a test can check it without pixels.

#include <string>

#include "lanes/LaneChart.h"

namespace dvr {

struct LaneSvgStyle {
    int width = 1120;          // the whole drawing, in CSS pixels
    int labelWidth = 170;      // the lane names' column
    int laneHeight = 16;
    int laneSpacing = 5;
    std::int64_t shortestGap = 60;  // seconds; see gapsOf
    std::string gapTitle = "gap";   // the hover text of a gap, before its times
    bool chineseDates = false;
};

/// The <svg> element of `group` over `chart`'s span. A group without lanes is drawn as one
/// empty lane under the group's name, labelled with its note.
std::string laneGroupSvg(const LaneChart& chart, const LaneGroup& group, const LaneSvgStyle& style);

/// Text made safe inside an XML element or a quoted attribute.
std::string xmlEscaped(const std::string& text);

}  // namespace dvr
