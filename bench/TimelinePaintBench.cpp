// Painting the new-task dialog's timeline with 16 channels x 2,000 recordings (a busy DVR's
// day and a half), offscreen: each figure is one whole repaint into an image, as a resize or
// a tick change causes. Prints the median, the 99th percentile and the slowest of each case;
// a frame at 60 Hz is 16.7 ms.
//
//   timeline_paint_bench [repaints per case, default 300]

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/NetFileListModel.h"
#include "app/TimelineWidget.h"
#include "tests/support/ListedDay.h"

using namespace dvr;

namespace {

struct Figures {
    double median, p99, slowest;
};

Figures paintTimes(TimelineWidget& timeline, int repaints) {
    QImage image(timeline.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(repaints));
    for (int i = 0; i < repaints; ++i) {
        QElapsedTimer timer;
        timer.start();
        timeline.render(&image);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const auto at = [&times](double share) {
        return times[std::min(times.size() - 1, static_cast<std::size_t>(share * static_cast<double>(times.size())))];
    };
    return {at(0.5), at(0.99), times.back()};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int repaints = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;

    NetFileListModel model;
    TimelineWidget timeline;
    timeline.setModel(&model);
    // 2,000 recordings of 55 s a minute apart on each of 16 channels: 33 hours and 20 minutes.
    model.setRows(test::listedDay(16, 2000, 60, 55));
    std::printf("timeline paint, 16 channels x 2,000 recordings, %d repaints per case (ms)\n", repaints);
    std::printf("%-44s %8s %8s %8s\n", "case", "median", "p99", "slowest");
    const auto report = [&](const char* name) {
        const Figures figures = paintTimes(timeline, repaints);
        std::printf("%-44s %8.2f %8.2f %8.2f\n", name, figures.median, figures.p99, figures.slowest);
    };
    timeline.resize(780, 150);
    report("dialog size 780x150, all ticked");
    timeline.resize(1900, 600);
    report("1900x600, all ticked");
    // Every other recording unticked: no two neighbours look alike.
    std::vector<int> odd;
    for (int row = 1; row < model.rowCount(); row += 2) odd.push_back(row);
    model.setRowsChecked(odd, false);
    report("1900x600, every other unticked");
    timeline.resize(780, 150);
    report("dialog size 780x150, every other unticked");
    return 0;
}
