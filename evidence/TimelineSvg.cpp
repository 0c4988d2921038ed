/*
 * Renders the timeline as one SVG string. Each time becomes an x position from its civilSeconds
 * offset to `from`, scaled onto the axis right of the label column, while tick labels go back
 * through civilOf. The drawing order matters: the hatch pattern first, then the ticks, then each
 * lane's hatched full-width bar with its recording bars painted over it, and last the legend below
 * the final lane.
 */
#include "evidence/TimelineSvg.h"

#include <algorithm>
#include <cstdio>

#include "lanes/LaneSvg.h"
#include "lanes/LaneTime.h"

namespace dvr {

// Forwards to xmlEscaped, so lane labels, hover titles and legend texts all share one escaping.
std::string htmlEscaped(const std::string& text) { return xmlEscaped(text); }

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

CivilTime civilOf(long long seconds) {
    // Floor division puts a time before day zero on the previous day: -1 second gives days -1 and
    // rest 86399, which is 23:59:59.
    long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    long long rest = seconds - days * 86400;
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March (0 is March, 11 is February), so a leap day falls at the end of
    // the counted year.
    const long long mp = (5 * dayOfYear + 2) / 153;
    CivilTime time;
    time.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    time.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the counted year that began the March before, hence the +1.
    time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest % 3600 / 60);
    time.second = static_cast<int>(rest % 60);
    return time;
}

// A tick step that gives about six labels over the range.
long long tickStep(long long span) {
    // A three-hour span (10800 s) gives 180, 36 and 18 ticks at 60, 300 and 600, so it takes 1800
    // and gets half-hour ticks.
    static constexpr long long kSteps[] = {60, 300, 600, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
    for (const long long step : kSteps)
        if (span / step <= 8) return step;
    // A span of nine weeks or more gets about a sixth of the span as its step, not a round one.
    return span / 6 + 1;
}

}  // namespace

std::string timelineSvg(const std::vector<TimelineLane>& lanes, const CivilTime& from, const CivilTime& to, int width,
                        const TimelineLegend& legend) {
    constexpr int kLabelWidth = 260, kLaneHeight = 26, kBarHeight = 16, kTop = 28, kLegendHeight = 30;
    const long long begin = static_cast<long long>(civilSeconds(from));
    // At least one second, so xOf never divides by zero and a `to` that is not after `from` still
    // draws.
    const long long span = std::max(1LL, static_cast<long long>(civilSeconds(to)) - begin);
    // Room on the right for the last tick's label.
    const int axisWidth = std::max(100, width - kLabelWidth - 30);
    const int height = kTop + static_cast<int>(lanes.size()) * kLaneHeight + kLegendHeight;
    auto xOf = [&](const CivilTime& time) {
        // Spans that start before `from` or end after `to` are pinned to the ends of the axis.
        const long long offset = std::clamp(static_cast<long long>(civilSeconds(time)) - begin, 0LL, span);
        return kLabelWidth + static_cast<double>(offset) * axisWidth / static_cast<double>(span);
    };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\">\n";
    // Hatching for the stretches the DVR listed nothing in: a gap must look like a gap, not
    // like a missing bar.
    svg += "<defs><pattern id=\"nothing\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
           "<rect width=\"6\" height=\"6\" fill=\"#f4f4f4\"/><path d=\"M0 6L6 0\" stroke=\"#c8c8c8\"/></pattern></defs>\n";

    const long long step = tickStep(span);
    // The first tick is `begin` rounded up to a multiple of the step: begin 3700 with step 1800
    // starts at 5400.
    for (long long tick = (begin / step + (begin % step != 0)) * step; tick <= begin + span; tick += step) {
        const double x = kLabelWidth + static_cast<double>(tick - begin) * axisWidth / static_cast<double>(span);
        const CivilTime at = civilOf(tick);
        char label[32];
        // Steps of a day or more are labelled with month and day, shorter steps with the time of
        // day.
        if (step >= 86400)
            std::snprintf(label, sizeof label, "%02d-%02d", at.month, at.day);
        else
            std::snprintf(label, sizeof label, "%02d:%02d", at.hour, at.minute);
        svg += "<line x1=\"" + number(x) + "\" y1=\"" + std::to_string(kTop - 6) + "\" x2=\"" + number(x) + "\" y2=\"" +
               std::to_string(kTop + static_cast<int>(lanes.size()) * kLaneHeight) + "\" stroke=\"#ddd\"/>";
        svg += "<text x=\"" + number(x) + "\" y=\"" + std::to_string(kTop - 10) + "\" text-anchor=\"middle\" fill=\"#555\">" +
               label + "</text>\n";
    }

    int y = kTop;
    for (const TimelineLane& lane : lanes) {
        // The 16-pixel bar is centred in the 26-pixel lane, 5 pixels below the lane's top.
        const int barTop = y + (kLaneHeight - kBarHeight) / 2;
        svg += "<text x=\"4\" y=\"" + std::to_string(barTop + 12) + "\">" + htmlEscaped(lane.label) + "</text>";
        // This rect is drawn before the spans, so the hatching shows only where no span covers it.
        svg += "<rect x=\"" + std::to_string(kLabelWidth) + "\" y=\"" + std::to_string(barTop) + "\" width=\"" +
               std::to_string(axisWidth) + "\" height=\"" + std::to_string(kBarHeight) + "\" fill=\"url(#nothing)\"/>\n";
        for (const TimelineSpan& spanned : lane.spans) {
            const double x = xOf(spanned.start);
            // A span of a few seconds, or one that ends before it starts, still gets a 1.5-pixel
            // bar that can be seen and hovered.
            const double w = std::max(1.5, xOf(spanned.end) - x);
            const bool in = spanned.mark == TimelineMark::InPackage;
            svg += "<rect x=\"" + number(x) + "\" y=\"" + std::to_string(barTop) + "\" width=\"" + number(w) +
                   "\" height=\"" + std::to_string(kBarHeight) + "\" fill=\"" + (in ? "#2e7d32" : "#e65100") +
                   "\" stroke=\"#fff\" stroke-width=\"0.5\"" + (in ? "" : " fill-opacity=\"0.85\"") + "><title>" +
                   htmlEscaped(spanned.title) + "</title></rect>\n";
        }
        y += kLaneHeight;
    }

    // The legend goes in the strip that kLegendHeight reserves in `height`.
    const int legendY = y + 14;
    auto legendEntry = [&](int x, const std::string& fill, const std::string& text) {
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(legendY - 10) + "\" width=\"14\" height=\"12\" fill=\"" +
               fill + "\" stroke=\"#999\" stroke-width=\"0.5\"/><text x=\"" + std::to_string(x + 20) + "\" y=\"" +
               std::to_string(legendY) + "\">" + htmlEscaped(text) + "</text>";
    };
    legendEntry(kLabelWidth, "#2e7d32", legend.inPackage);
    legendEntry(kLabelWidth + 200, "#e65100", legend.leftOut);
    legendEntry(kLabelWidth + 400, "url(#nothing)", legend.nothingListed);
    svg += "\n</svg>";
    return svg;
}

}  // namespace dvr
