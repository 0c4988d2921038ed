#pragma once
// A day (or any span) of recordings drawn as lanes: one lane per channel, grouped by DVR, each
// recording a mark of some kind. Plain data, free of any toolkit and of what made the marks,
// so the nightly sync's page, an evidence package's report and the desktop's timeline can all
// fill it and draw it their own way.

#include <cstdint>
#include <string>
#include <vector>

namespace dvr {

/// What a kind of mark means and how it looks. `key` is a stable word (it names the mark's
/// class in a page), `label` the text a person reads in the legend.
struct MarkKind {
    std::string key;
    std::string label;
    std::string colour;  // "#rrggbb"
};

/// One recording on a lane. Times are seconds on the DVR's civil clock (see LaneTime.h).
struct LaneMark {
    std::int64_t start = 0;
    std::int64_t end = 0;
    int kind = 0;       // index into LaneChart::kinds
    std::string title;  // what hovering the mark names
};

struct Lane {
    std::string name;                // "通道3", "Door", …
    std::string key;                 // stable identifier for readers of the page ("3")
    std::vector<LaneMark> marks;     // in time order
    std::string note;                // why the lane is empty or incomplete; "" when nothing to say
};

struct LaneGroup {
    std::string name;                // "192.168.0.22:9901"
    std::string key;
    std::string summary;             // one line of counts under the name
    std::string note;                // why the group has no marks (a DVR that could not be reached)
    bool problem = false;            // drawn first and left open
    std::vector<Lane> lanes;
};

struct LaneChart {
    std::int64_t from = 0;  // the span drawn
    std::int64_t to = 0;
    std::vector<MarkKind> kinds;
    std::vector<LaneGroup> groups;
};

}  // namespace dvr
