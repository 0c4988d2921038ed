// Not a test: shows the new-task dialog after a query of an in-process simulated DVR over all
// channels (the real stand-in SDK library), with one file unticked, then saves a picture of
// the screen. Run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/<dir>/bin/new_task_dialog_shot out.png [zh_CN|en] [changed]
// The README's docs/new-task.png is this picture (in English). With "changed", the port is
// edited after the query, so the picture shows the listing cleared and the line saying why.
// With "incomplete", the DVR has 64 channels and its query fails on channels 2 and 3: the
// picture shows the line naming them, the button that asks again and the listing of
// channels above 16.

#include <QApplication>
#include <QDateEdit>
#include <QTimeEdit>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/DvrFetchApplication.h"
#include "app/InterfaceTranslation.h"
#include "app/MainWindow.h"
#include "app/HostListWindow.h"
#include "app/NewTaskDialog.h"
#include "hosts/HostRow.h"
#include "sdk/LibrarySdk.h"
#include "sim/DvrSimulator.h"
#include "sim/SimConfig.h"
#include "tests/app/PlainDesktop.h"
#include "tests/support/RecordingPrompt.h"

int main(int argc, char** argv) {
    using namespace dvr;
    DvrFetchApplication app(argc, argv);
    const std::string picture = argc > 1 ? argv[1] : "new-task.png";
    const InterfaceTranslation translation(argc > 2 ? argv[2] : InterfaceTranslation::kChinese);
    const auto folder = std::filesystem::temp_directory_path() / "dvrfetch-new-task-shot";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "out");

    auto recordings = nlohmann::json::array();
    for (int hour = 8; hour < 20; hour += 2) {
        for (int channel = 1; channel <= 2; ++channel) {
            const std::string h = (hour < 10 ? "0" : "") + std::to_string(hour);
            recordings.push_back({{"channel", channel}, {"start", "2024-05-01 " + h + ":00:00"},
                                  {"end", "2024-05-01 " + h + ":59:59"}, {"size_kb", 3000 + 250 * hour + channel}});
        }
    }
    const bool incomplete = argc > 3 && std::string(argv[3]) == "incomplete";
    nlohmann::json config = {{"channel_names", {"Front door", "Yard"}}, {"recordings", recordings}};
    if (incomplete) {
        config["channel_count"] = 64;
        config["fail_query_channels"] = {2, 3};
        for (const int channel : {17, 32, 64})
            config["recordings"].push_back({{"channel", channel}, {"start", "2024-05-01 09:00:00"},
                                            {"end", "2024-05-01 09:59:59"}, {"size_kb", 4000 + channel}});
    }
    sim::DvrSimulator dvr(sim::parseSimConfig(config, folder));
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
    hosts.setRows({makeHostRow("127.0.0.1"), makeHostRow("192.168.0.22")});
    LoginAccount account;
    NewTaskDialog dialog(form.session(), account, prompt, &form);
    dialog.setHostList(hosts);
    form.show();
    dialog.show();  // shown modeless: exec() would keep this program from going on
    dialog.findChild<QLineEdit*>("edt2")->setText(QString::number(dvr.port()));
    dialog.findChild<QDateEdit*>("DateTimePicker1")->setDate(QDate(2024, 5, 1));
    dialog.findChild<QDateEdit*>("DateTimePicker3")->setDate(QDate(2024, 5, 2));
    dialog.findChild<QTimeEdit*>("DateTimePicker2")->setTime(QTime(0, 0));
    dialog.findChild<QTimeEdit*>("DateTimePicker4")->setTime(QTime(0, 0));
    prompt.chosenDirectory = (folder / "out").string();
    dialog.chooseFolderClicked();

    const bool changedAfterQuery = argc > 3 && std::string(argv[3]) == "changed";
    QTimer::singleShot(500, &app, [&] {
        dialog.queryClicked();
        dialog.fileList().setData(dialog.fileList().index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
        if (changedAfterQuery) dialog.findChild<QLineEdit*>("edt2")->setText("9902");
    });
    QTimer::singleShot(2000, &app, [&] {
        // Only the windows, not the empty screen around them.
        const QRect shown = form.frameGeometry().united(dialog.frameGeometry()).adjusted(-8, -8, 8, 8);
        const QPixmap screen =
            QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
        std::printf("%s: %s\n", picture.c_str(), screen.save(QString::fromStdString(picture)) ? "saved" : "not saved");
        for (const std::string& message : prompt.messages) std::printf("message shown: %s\n", message.c_str());
        for (const std::string& error : prompt.errors) std::printf("error shown: %s\n", error.c_str());
        QCoreApplication::quit();
    });
    DvrFetchApplication::exec();
    dvr.stop();
    return 0;
}
