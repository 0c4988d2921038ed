// Not a test: shows the main window with tasks in every state (downloading, finished, failed,
// stopped at connecting by a bad port) and the file status window of the downloading one,
// driven by the real engine, stand-in SDK library and an in-process simulated DVR, then saves
// a picture of the screen. Run it under Xvfb to see how the windows really look:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/<dir>/bin/task_window_shot out.png [zh_CN|en]
// The README's docs/screenshot.png is this picture (in English).

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTimer>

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
    sim::DvrSimulator fast(sim::parseSimConfig({{"channel_names", {"Gate", "Hall"}}, {"recordings", recordings}}, folder));
    fast.start("127.0.0.3", 0);

    SdkLibrarySettings settings;
    settings.libraryPath = STAND_IN_LIBRARY_PATH;
    LibrarySdk sdk(settings);
    test::RecordingPrompt prompt;
    app.setErrorPrompt(&prompt);
    MainWindow form(sdk, prompt);
    FileStatusWindow form2;
    form.attachWindows(nullptr, &form2, nullptr);
    // As the program lays the window out on its first run (no stored layout yet).
    const QSettings noLayoutYet(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat);
    restoreTaskWindowLayout(noLayoutYet, form);
    form.show();

    const auto start = [&](const std::string& host, std::uint16_t port, const std::string& portText,
                           const std::string& out) {
        QueryRequest request;
        request.address = host;
        request.portText = std::to_string(port);
        request.start = *parseTimeText("2024-05-01 00:00:00");
        request.end = *parseTimeText("2024-05-02 00:00:00");
        request.outputDirectory = (folder / out).string() + "/";
        std::filesystem::create_directories(folder / out);
        const QueryResult result = RecordQuery().run(sdk, LoginAccount{}, request);
        if (result.outcome != QueryOutcome::Done) return;
        result.job->selected[1] = 0;  // one file left out, as a user might
        result.job->selectedCount -= 1;
        result.job->selectedSize -= result.job->infos[1]->size;
        startDownloadTask(form.session(), result.job, {host, portText, "全", request.outputDirectory});
    };
    start("127.0.0.2", slow.port(), std::to_string(slow.port()), "slow");
    start("127.0.0.3", fast.port(), std::to_string(fast.port()), "fast");
    start("127.0.0.3", fast.port(), "1", "refused");      // nothing listens there: 连接失败
    start("127.0.0.3", fast.port(), "99o1", "bad-port");  // stays 正在连接

    QTimer::singleShot(7000, &app, [&] {
        form.taskView().setCurrentIndex(form.taskList().index(0, 0));
        form.showFileStatus();
        form2.move(form.geometry().right() - 300, form.geometry().bottom() - 200);
    });
    QTimer::singleShot(8000, &app, [&] {
        // Only the windows, not the empty screen around them.
        const QRect shown = form.frameGeometry().united(form2.frameGeometry()).adjusted(-8, -8, 8, 8);
        const QPixmap screen =
            QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
        std::printf("%s: %s\n", picture.c_str(), screen.save(QString::fromStdString(picture)) ? "saved" : "not saved");
        for (const std::string& error : prompt.errors) std::printf("error shown: %s\n", error.c_str());
        QCoreApplication::quit();
    });
    DvrFetchApplication::exec();
    slow.stop();
    fast.stop();
    return 0;
}
