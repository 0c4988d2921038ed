// Not a test: shows the main window with tasks in every state (downloading, fetching a failed
// file again, partly failed, failed, failed to connect), the status bar,
// the partly failed task's tool tip and the file status window of the downloading one, driven
// by the real engine, stand-in SDK library and in-process simulated DVRs, then saves a picture
// of the screen on a plain background. Run it under Xvfb to see how the windows really look:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/<dir>/bin/task_window_shot out.png [zh_CN|en]
// The README's docs/screenshot.png is this picture (in English). With "incomplete" after the
// language, the tool tip shown is that of the task made from a listing whose channel 2 failed.

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "sim/DvrSimulator.h"
#include "sim/SimConfig.h"
#include "app/DvrFetchApplication.h"
#include "app/InterfaceTranslation.h"
#include "app/MainWindow.h"
#include "app/FileStatusWindow.h"
#include "app/TaskWindowLayout.h"
#include "query/RecordQuery.h"
#include "query/TaskCreation.h"
#include "text/TimeText.h"
#include "sdk/LibrarySdk.h"
#include "tests/app/PlainDesktop.h"
#include "tests/support/RecordingPrompt.h"

int main(int argc, char** argv) {
    using namespace dvr;
    DvrFetchApplication app(argc, argv);
    const std::string picture = argc > 1 ? argv[1] : "task-window.png";
    const InterfaceTranslation translation(argc > 2 ? argv[2] : InterfaceTranslation::kChinese);
    const auto folder = std::filesystem::temp_directory_path() / "dvrfetch-task-window-shot";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    auto recordings = nlohmann::json::array();
    for (int hour = 10; hour < 16; ++hour) {
        const std::string h = std::to_string(hour);
        recordings.push_back({{"channel", 1 + hour % 2}, {"start", "2024-05-01 " + h + ":00:00"},
                              {"end", "2024-05-01 " + h + ":59:59"}, {"size_kb", 4000}});
    }
    sim::DvrSimulator slow(sim::parseSimConfig(
        {{"rate_kb_per_s", 300}, {"channel_names", {"Front door", "Yard"}}, {"recordings", recordings}}, folder));
    slow.start("127.0.0.2", 0);
    // A DVR that cuts two transfers short and refuses one: a task finished with failed files.
    auto faulty = recordings;
    faulty[2]["drop_after_kb"] = 1200;
    faulty[3]["drop_after_kb"] = 800;
    faulty[4]["refuse_download"] = true;
    sim::DvrSimulator partly(sim::parseSimConfig({{"channel_names", {"Dock", "Store"}}, {"recordings", faulty}}, folder));
    partly.start("127.0.0.4", 0);
    // A DVR that refuses every download: a task that got none of its files.
    auto refused = recordings;
    for (auto& recording : refused) recording["refuse_download"] = true;
    sim::DvrSimulator refusing(sim::parseSimConfig({{"channel_names", {"Gate", "Hall"}}, {"recordings", refused}}, folder));
    refusing.start("127.0.0.3", 0);
    // A slow DVR that refuses a file once: the task fetches it again in a retry round.
    auto onceRefused = nlohmann::json::array();
    onceRefused.push_back({{"channel", 1}, {"start", "2024-05-01 10:00:00"}, {"end", "2024-05-01 10:59:59"},
                           {"size_kb", 4000}, {"refuse_times", 1}});
    onceRefused.push_back({{"channel", 1}, {"start", "2024-05-01 11:00:00"}, {"end", "2024-05-01 11:59:59"}, {"size_kb", 100}});
    onceRefused.push_back({{"channel", 2}, {"start", "2024-05-01 12:00:00"}, {"end", "2024-05-01 12:59:59"}, {"size_kb", 300}});
    sim::DvrSimulator retrying(sim::parseSimConfig(
        {{"rate_kb_per_s", 300}, {"channel_names", {"Lobby", "Stairs"}}, {"recordings", onceRefused}}, folder));
    retrying.start("127.0.0.5", 0);
    // A DVR whose record query fails on channel 2: the task gets every listed file, and its
    // listing still lacked a channel.
    auto channelOne = nlohmann::json::array();
    for (const char* hour : {"10", "11", "12"})
        channelOne.push_back({{"channel", 1}, {"start", std::string("2024-05-01 ") + hour + ":00:00"},
                              {"end", std::string("2024-05-01 ") + hour + ":59:59"}, {"size_kb", 200}});
    sim::DvrSimulator unlisted(sim::parseSimConfig(
        {{"fail_query_channels", {2}}, {"channel_names", {"Porch", "Drive"}}, {"recordings", channelOne}}, folder));
    unlisted.start("127.0.0.6", 0);
    const bool showIncomplete = argc > 3 && std::string(argv[3]) == "incomplete";

    SdkLibrarySettings settings;
    settings.libraryPath = STAND_IN_LIBRARY_PATH;
    LibrarySdk sdk(settings);
    test::RecordingPrompt prompt;
    app.setErrorPrompt(&prompt);
    const test::PlainDesktop desktop;
    MainWindow form(sdk, prompt);
    TransferPolicy policy;
    policy.retries = 1;  // one round, a second after the pass
    policy.retryPause = std::chrono::seconds(1);
    form.session().setTransferPolicy(policy);
    FileStatusWindow form2;
    form.attachWindows(nullptr, &form2, nullptr);
    // As the program lays the window out on its first run (no stored layout yet).
    const QSettings noLayoutYet(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat);
    restoreTaskWindowLayout(noLayoutYet, form);
    form.show();

    const auto start = [&](const std::string& host, std::uint16_t port, std::uint16_t taskPort, const std::string& out) {
        QueryRequest request;
        request.dvr = {host, port};
        request.start = *parseTimeText("2024-05-01 00:00:00");
        request.end = *parseTimeText("2024-05-02 00:00:00");
        request.outputDirectory = (folder / out).string() + "/";
        std::filesystem::create_directories(folder / out);
        const QueryResult result = RecordQuery().run(sdk, LoginAccount{}, request);
        if (result.outcome != QueryOutcome::Done) return;
        result.job->selected[1] = 0;  // one file left out, as a user might
        result.job->selectedCount -= 1;
        result.job->selectedSize -= result.job->infos[1]->size;
        startDownloadTask(form.session(), result.job, {{host, taskPort}, "全", request.outputDirectory});
    };
    start("127.0.0.2", slow.port(), slow.port(), "slow");
    start("127.0.0.5", retrying.port(), retrying.port(), "retrying");
    start("127.0.0.4", partly.port(), partly.port(), "partly");
    start("127.0.0.3", refusing.port(), refusing.port(), "refused");
    start("127.0.0.3", refusing.port(), 1, "unreachable");  // nothing listens there: 连接失败
    start("127.0.0.6", unlisted.port(), unlisted.port(), "unlisted");
    const int tipRow = showIncomplete ? 5 : 2;

    QTimer::singleShot(7000, &app, [&] {
        form.taskView().setCurrentIndex(form.taskList().index(0, 0));
        form.showFileStatus();
        // Over the list's empty lower part, clear of the rows and the status bar.
        form2.resize(600, 200);
        form2.move(form.geometry().right() - 480, form.geometry().bottom() - 235);
        form.updateStatusBar();
    });
    // The partly failed task's tool tip, as hovering its row shows it. There is no pointer to
    // hover with here, so the tip is a label in the tool tips' own look at the same place.
    QLabel tip(nullptr, Qt::ToolTip);
    QTimer::singleShot(7500, &app, [&] {
        QTreeView& view = form.taskView();
        const QRect row = view.visualRect(form.taskList().index(tipRow, cellIndex(TaskCell::TotalSize)));
        tip.setText(form.taskToolTip(tipRow));
        tip.setPalette(QToolTip::palette());
        tip.setFont(QToolTip::font());
        tip.setMargin(4);
        tip.setFrameStyle(QFrame::Box | QFrame::Plain);
        tip.adjustSize();
        const QPoint at = view.viewport()->mapToGlobal(row.center()) + QPoint(2, 16);
        tip.move(std::min(at.x(), QGuiApplication::primaryScreen()->geometry().right() - tip.width()), at.y());
        tip.raise();
        tip.show();
    });
    QTimer::singleShot(8000, &app, [&] {
        // Only the windows, not the empty screen around them.
        QRect shown = form.frameGeometry().united(form2.frameGeometry());
        shown = shown.united(tip.frameGeometry()).adjusted(-8, -8, 8, 8);
        const QPixmap screen =
            QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
        std::printf("%s: %s\n", picture.c_str(), screen.save(QString::fromStdString(picture)) ? "saved" : "not saved");
        for (const std::string& error : prompt.errors) std::printf("error shown: %s\n", error.c_str());
        QCoreApplication::quit();
    });
    DvrFetchApplication::exec();
    slow.stop();
    retrying.stop();
    partly.stop();
    refusing.stop();
    unlisted.stop();
    return 0;
}
