// The picture of the export dialog in docs/evidence.md: a task's three recordings packaged,
// the fingerprint shown. Run under a real X server:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/default/bin/export_dialog_shot docs/evidence-dialog.png [zh_CN|en]

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <fstream>
#include <iostream>
#include <random>

#include "app/ExportDialog.h"
#include "app/InterfaceTranslation.h"
#include "ledger/Ledger.h"
#include "sync/Sha256.h"
#include "text/TimeText.h"
#include "text/Utf8Path.h"

namespace {

struct NoOpener final : dvr::FolderOpener {
    void openFolder(const QString&, const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: export_dialog_shot OUT.png [zh_CN|en]\n";
        return 2;
    }
    QApplication app(argc, argv);
    QTemporaryDir work;
    const std::string out = (QDir(work.path()).filePath("录像")).toStdString();
    std::vector<std::string> files;
    {
        dvr::Ledger ledger(out);
        for (int hour = 8; hour < 11; ++hour) {
            const std::string path = out + "/192_168_0_22/仓库2024年5月1日" + std::to_string(hour) + "时0分0秒.mpg";
            std::filesystem::create_directories(dvr::pathFromUtf8(path).parent_path());
            std::string bytes(8 << 20, '\0');
            std::mt19937 random(hour);
            for (char& byte : bytes) byte = static_cast<char>(random());
            std::ofstream(dvr::pathFromUtf8(path), std::ios::binary) << bytes;
            dvr::LedgerEntry entry;
            entry.recording = {"192.168.0.22", 9901, 2,
                               *dvr::parseTimeText("2024-05-01 " + std::string(hour < 10 ? "0" : "") + std::to_string(hour) + ":00:00"),
                               *dvr::parseTimeText("2024-05-01 " + std::string(hour < 10 ? "0" : "") + std::to_string(hour) + ":59:59"),
                               8192, 0};
            entry.savePath = path;
            entry.outcome = dvr::LedgerOutcome::Done;
            entry.bytesOnDisk = static_cast<std::int64_t>(bytes.size());
            entry.sha256 = dvr::sha256Hex(bytes);
            ledger.record(entry);
            files.push_back(path);
        }
    }
    NoOpener opener;
    dvr::ExportDialog dialog(opener);
    dialog.setKeyFolder(QDir(work.path()).filePath("keys"));
    dialog.chooseTaskFiles(QString::fromStdString(out), files);
    dialog.findChild<QLineEdit*>("caseName")->setText("2024-117 仓库失窃");
    dialog.findChild<QLineEdit*>("operatorName")->setText("王伟");
    dialog.findChild<QLineEdit*>("package")->setText(QDir(work.path()).filePath("证据包-2024-117"));
    dialog.resize(720, dialog.sizeHint().height());
    dialog.show();
    dialog.startExport();
    if (!QTest::qWaitFor([&] { return !dialog.exporting(); }, 60000)) return 1;
    QTest::qWait(300);
    if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
    std::cout << dialog.outcomeText().toStdString() << '\n';
    return 0;
}
