#pragma once
// A day's lanes as SVG, for pages read without our program: one lane per DVR and channel over
// a time range, bars for the recordings in the package and for those left out, and the empty
// stretches where the DVR listed nothing. Kept to one function so that another page's lanes
// (sync's report) can share a model of lanes and marks later.

#include <string>
#include <vector>

#include "text/TimeText.h"

namespace dvr {

enum class TimelineMark {
    InPackage,  // the recording is in the package
    LeftOut,    // known, but not in the package
};

struct TimelineSpan {
    CivilTime start, end;
    TimelineMark mark = TimelineMark::InPackage;
    std::string title;  // shown on hover
};

struct TimelineLane {
    std::string label;  // "192.168.0.22:9901 ch 3 Gate"
    std::vector<TimelineSpan> spans;
};

struct TimelineLegend {
    std::string inPackage, leftOut, nothingListed;
};

/// An inline <svg> element of `lanes` between `from` and `to`, `width` pixels wide, with a
/// time axis and a legend in the page's language. Texts are escaped for HTML.
std::string timelineSvg(const std::vector<TimelineLane>& lanes, const CivilTime& from, const CivilTime& to, int width,
                        const TimelineLegend& legend);


/// Text made safe inside HTML and SVG.
std::string htmlEscaped(const std::string& text);

}  // namespace dvr
