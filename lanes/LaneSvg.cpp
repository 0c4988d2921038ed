/*
 * Draws one group of lanes as an SVG string: time ticks across the top, then one row per lane.
 * Each row has a white track, grey gap rectangles from gapsOf and a coloured rectangle per mark.
 * XScale maps civil seconds to x for both ticks and marks, and every text goes through xmlEscaped
 * before it enters the markup.
 */
#include "lanes/LaneSvg.h"

#include <algorithm>
#include <cstdio>

#include "lanes/LaneGaps.h"
#include "lanes/LaneTime.h"
#include "lanes/TimeTicks.h"

namespace dvr {

namespace {

constexpr int kAxisHeight = 22;

std::string number(double value) {
    char text[32];
    // One decimal place keeps the coordinates short, and snprintf truncates rather than
    // overrunning the buffer.
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string timeAttribute(std::int64_t seconds) { return formatTimeText(civilTimeOf(seconds)); }

/// Maps civil seconds onto the plot's x, clamped to it.
struct XScale {
    double left = 0, width = 0;
    std::int64_t from = 0, to = 1;
    double at(std::int64_t seconds) const {
        // Clamping keeps marks that start before from, or end after to, inside the plot. With from
        // 0, to 86400, left 120 and width 864, second 43200 maps to 120 + 0.5 * 864 = 552.
        const double share = static_cast<double>(std::clamp(seconds, from, to) - from) / static_cast<double>(to - from);
        return left + share * width;
    }
};

void drawLane(std::string& svg, const LaneChart& chart, const Lane& lane, const XScale& x, int top,
              const LaneSvgStyle& style) {
    const int height = style.laneHeight;
    svg += "<g class=\"lane\" data-lane=\"" + xmlEscaped(lane.key) + "\">";
    svg += "<text class=\"lane-name\" x=\"" + std::to_string(style.labelWidth - 8) + "\" y=\"" +
           std::to_string(top + height - 4) + "\" text-anchor=\"end\">" + xmlEscaped(lane.name) + "</text>";
    svg += "<rect class=\"track\" x=\"" + number(x.left) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
           number(x.width) + "\" height=\"" + std::to_string(height) + "\" fill=\"#ffffff\" stroke=\"#c8c8c8\"/>";
    // A lane with a note and no marks shows just the note in its track, draws no gaps and closes
    // its element early.
    if (!lane.note.empty() && lane.marks.empty()) {
        svg += "<text class=\"lane-note\" x=\"" + number(x.left + 6) + "\" y=\"" + std::to_string(top + height - 4) +
               "\" fill=\"#a01818\">" + xmlEscaped(lane.note) + "</text></g>";
        return;
    }
    // Gaps are drawn first so the marks are drawn over them.
    for (const TimeSpan& gap : gapsOf(lane.marks, chart.from, chart.to, style.shortestGap)) {
        const double left = x.at(gap.start);
        svg += "<rect class=\"gap\" data-start=\"" + timeAttribute(gap.start) + "\" data-end=\"" +
               timeAttribute(gap.end) + "\" x=\"" + number(left) + "\" y=\"" + std::to_string(top + 1) +
               "\" width=\"" + number(std::max(1.0, x.at(gap.end) - left)) + "\" height=\"" +
               std::to_string(height - 2) + "\" fill=\"#e4e4e4\"><title>" + xmlEscaped(style.gapTitle) + " " +
               timeAttribute(gap.start) + " – " + timeAttribute(gap.end) + "</title></rect>";
    }
    for (const LaneMark& mark : lane.marks) {
        // A kind index outside chart.kinds gives a mark with an empty class and a grey fill, and
        // the vector is never read.
        const MarkKind* kind = mark.kind >= 0 && mark.kind < static_cast<int>(chart.kinds.size())
                                   ? &chart.kinds[static_cast<std::size_t>(mark.kind)]
                                   : nullptr;
        const double left = x.at(mark.start);
        // At least a pixel: a minute's recording in a day's span must still show.
        svg += "<rect class=\"mark " + xmlEscaped(kind ? kind->key : "") + "\" data-kind=\"" +
               xmlEscaped(kind ? kind->key : "") + "\" data-start=\"" + timeAttribute(mark.start) +
               "\" data-end=\"" + timeAttribute(mark.end) + "\" x=\"" + number(left) + "\" y=\"" +
               std::to_string(top + 2) + "\" width=\"" + number(std::max(1.0, x.at(mark.end) - left)) +
               "\" height=\"" + std::to_string(height - 4) + "\" fill=\"" + xmlEscaped(kind ? kind->colour : "#888888") +
               "\"><title>" + xmlEscaped(mark.title) + "</title></rect>";
    }
    // A note beside marks becomes a '!' to the right of the track, with the note as its hover
    // title.
    if (!lane.note.empty())
        svg += "<text class=\"lane-note\" x=\"" + number(x.left + x.width + 4) + "\" y=\"" +
               std::to_string(top + height - 4) + "\" fill=\"#a01818\">!<title>" + xmlEscaped(lane.note) +
               "</title></text>";
    svg += "</g>";
}

}  // namespace

std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default:
                // Control characters other than tab and line breaks are not XML at all.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    escaped += ' ';
                else
                    escaped += c;
        }
    }
    return escaped;
}

std::string laneGroupSvg(const LaneChart& chart, const LaneGroup& group, const LaneSvgStyle& style) {
    std::vector<Lane> placeholder;
    const std::vector<Lane>* lanes = &group.lanes;
    // A group without lanes still gets one row, named after the group and carrying its note, so a
    // DVR that could not be reached shows its reason.
    if (lanes->empty()) {
        placeholder.push_back(Lane{group.name, "", {}, group.note});
        lanes = &placeholder;
    }
    const int rows = static_cast<int>(lanes->size());
    // Example: three lanes of height 14 with spacing 4 give 22 + 3 * 18 + 2 = 78 pixels.
    const int height = kAxisHeight + rows * (style.laneHeight + style.laneSpacing) + 2;
    XScale x;
    x.left = style.labelWidth;
    // This leaves 16 pixels to the right of the track, where a lane's '!' note is drawn; the plot
    // is never narrower than 10.
    x.width = std::max(10, style.width - style.labelWidth - 16);
    x.from = chart.from;
    // A span of zero or less is widened to one second, so XScale never divides by zero.
    x.to = std::max(chart.to, chart.from + 1);

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"lanes\" data-group=\"" +
                      xmlEscaped(group.key) + "\" width=\"" + std::to_string(style.width) + "\" height=\"" +
                      std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(style.width) + " " +
                      std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"11\">";
    svg += "<g class=\"axis\">";
    for (const TimeTick& tick : timeTicks(x.from, x.to, x.width, 56, style.chineseDates)) {
        const std::string at = number(x.at(tick.at));
        svg += "<line x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + std::to_string(kAxisHeight - 6) + "\" y2=\"" +
               std::to_string(height) + "\" stroke=\"#ececec\"/>";
        svg += "<text x=\"" + at + "\" y=\"" + std::to_string(kAxisHeight - 9) + "\" text-anchor=\"middle\" fill=\"#555555\">" +
               xmlEscaped(tick.label) + "</text>";
    }
    svg += "</g>";
    // Lanes start below the axis and step by lane height plus spacing, matching the height
    // computed above.
    int top = kAxisHeight;
    for (const Lane& lane : *lanes) {
        drawLane(svg, chart, lane, x, top, style);
        top += style.laneHeight + style.laneSpacing;
    }
    svg += "</svg>";
    return svg;
}

}  // namespace dvr
