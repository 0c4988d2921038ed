// Not a test: shows the new-task dialog with its timeline after a query of an in-process
// simulated DVR, some recordings unticked by dragging over the timeline with Ctrl held, and
// stays on screen until killed so a screen grab (scripts/shoot-timeline.sh) can take it.
//   timeline_dialog_shot zh_CN|en busy|sparse
// busy: 16 named channels, a day of recordings with gaps (a DVR off in the afternoon, motion-
// only channels); sparse: two channels with a few recordings.

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "app/DvrFetchApplication.h"
#include "app/HostListWindow.h"
#include "app/InterfaceTranslation.h"
#include "app/MainWindow.h"
#include "app/NewTaskDialog.h"
#include "app/TimelineWidget.h"
#include "hosts/HostRow.h"
#include "lanes/LaneTime.h"
#include "sdk/LibrarySdk.h"
#include "sim/DvrSimulator.h"
#include "sim/SimConfig.h"
#include "tests/app/PlainDesktop.h"
#include "tests/support/RecordingPrompt.h"

namespace {

std::string timeText(int minute) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-05-01 %02d:%02d:00", minute / 60, minute % 60);
    return text;
}

nlohmann::json busyDvr() {
    nlohmann::json recordings = nlohmann::json::array();
    std::mt19937 random(47);
    for (int channel = 1; channel <= 16; ++channel) {
        const bool motionOnly = channel % 5 == 0;
        for (int minute = 0; minute < 24 * 60 - 30;) {
            // The whole DVR was off from 14:10 to 15:40; channel 7's disk failed at 19:00.
            if (minute >= 14 * 60 + 10 && minute < 15 * 60 + 40) { minute = 15 * 60 + 40; continue; }
            if (channel == 7 && minute >= 19 * 60) break;
            const int length = motionOnly ? 3 + static_cast<int>(random() % 12) : 30;
            recordings.push_back({{"channel", channel}, {"start", timeText(minute)}, {"end", timeText(minute + length)},
                                  {"size_kb", 900 * length}});
            minute += motionOnly ? length + 10 + static_cast<int>(random() % 50) : length;
        }
    }
    nlohmann::json names = nlohmann::json::array();
    for (const char* name : {"Gate", "Lobby", "Stairs-A", "Stairs-B", "Yard", "Dock 1", "Dock 2", "Office", "Store",
                             "Till", "Back door", "Roof", "Lift", "Car park", "Hall", "Safe"})
        names.push_back(name);
    return {{"channel_names", names}, {"recordings", recordings}};
}

nlohmann::json sparseDvr() {
    nlohmann::json recordings = nlohmann::json::array();
    for (const auto& [channel, from, to] : {std::tuple{1, 7 * 60 + 40, 8 * 60 + 35}, std::tuple{1, 12 * 60, 12 * 60 + 20},
                                            std::tuple{1, 18 * 60 + 5, 19 * 60 + 50}, std::tuple{2, 9 * 60, 11 * 60},
                                            std::tuple{2, 21 * 60 + 30, 22 * 60}})
        recordings.push_back({{"channel", channel}, {"start", timeText(from)}, {"end", timeText(to)}, {"size_kb", 60 * (to - from)}});
    return {{"channel_names", {"Front door", "Yard"}}, {"recordings", recordings}};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace dvr;
    DvrFetchApplication app(argc, argv);
    const InterfaceTranslation translation(argc > 1 ? argv[1] : InterfaceTranslation::kChinese);
    const bool busy = !(argc > 2 && std::string(argv[2]) == "sparse");
    const auto folder = std::filesystem::temp_directory_path() / ("dvrfetch-timeline-shot-" + std::string(busy ? "busy" : "sparse"));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "out");
    sim::DvrSimulator dvr(sim::parseSimConfig(busy ? busyDvr() : sparseDvr(), folder));
    dvr.start("127.0.0.1", 0);

    SdkLibrarySettings settings;
    settings.libraryPath = STAND_IN_LIBRARY_PATH;
    LibrarySdk sdk(settings);
    test::RecordingPrompt prompt;
    app.setErrorPrompt(&prompt);
    const test::PlainDesktop desktop;
    MainWindow form(sdk, prompt);
    HostListWindow hosts;
    hosts.setHostFile((folder / "no-host-file.dat").string());
    hosts.setRows({makeHostRow("127.0.0.1")});
    LoginAccount account;
    NewTaskDialog dialog(form.session(), account, prompt, nullptr);
    dialog.setHostList(hosts);
    dialog.show();
    dialog.move(10, 10);
    // As a user with a busy DVR would make it: taller, so sixteen lanes get room.
    if (busy) dialog.resize(1000, 720);
    dialog.findChild<QLineEdit*>("edt2")->setText(QString::number(dvr.port()));
    dialog.findChild<QDateEdit*>("DateTimePicker1")->setDate(QDate(2024, 5, 1));
    dialog.findChild<QDateEdit*>("DateTimePicker3")->setDate(QDate(2024, 5, 2));
    dialog.findChild<QTimeEdit*>("DateTimePicker2")->setTime(QTime(0, 0));
    dialog.findChild<QTimeEdit*>("DateTimePicker4")->setTime(QTime(0, 0));
    prompt.chosenDirectory = (folder / "out").string();
    dialog.chooseFolderClicked();

    QTimer::singleShot(500, &app, [&] {
        dialog.queryClicked();
        // Untick a stretch of the morning on the first lanes, as a Ctrl-drag does.
        TimelineWidget& timeline = dialog.timeline();
        const int lastLane = std::min(timeline.laneCount() - 1, busy ? 3 : 0);
        const QPoint from(timeline.xOf(civilSeconds({2024, 5, 1, 6, 0, 0})), timeline.laneRect(0).center().y());
        const QPoint to(timeline.xOf(civilSeconds({2024, 5, 1, 10, 0, 0})), timeline.laneRect(lastLane).center().y());
        QTest::mousePress(&timeline, Qt::LeftButton, Qt::ControlModifier, from);
        QTest::mouseMove(&timeline, to);
        QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::ControlModifier, to);
        std::printf("ready\n");
        std::fflush(stdout);
    });
    DvrFetchApplication::exec();
    dvr.stop();
    return 0;
}
