/*
 * Drives one evidence export from a dialog. The fields become an ExportRequest: either a task's
 * file list set by chooseTaskFiles, or a host, channel and time range. startExport runs
 * exportPackage on a worker std::thread with that request, a Ledger of the output folder and the
 * signing key. Progress and the final outcome return to the GUI thread as queued calls to
 * showProgress and exportEnded. The atomic stop_ is the cancel flag, set by reject and the
 * destructor, and finished_ marks that exportEnded has run, so exporting() turns false.
 */
#include "app/ExportDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QMetaObject>
#include <QPushButton>

#include "app/HandlerEvent.h"
#include "evidence/SignatureCheck.h"
#include "evidence/SigningKey.h"
#include "ledger/Ledger.h"
#include "text/TimeText.h"
#include "text/Utf8Path.h"
#include "ui_ExportDialog.h"

namespace dvr {

namespace {

// Converts to UTF-8 bytes. Every path built from the result goes through pathFromUtf8.
std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

ExportDialog::ExportDialog(FolderOpener& opener, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ExportDialog>()), opener_(opener) {
    ui_->setupUi(this);
    ui_->channel->addItem(tr("全"));
    // Index 0 is the all-channels entry, so a combo index equals its channel number 1..16.
    // request() stores currentIndex() directly, with 0 meaning all channels.
    for (int channel = 1; channel <= 16; ++channel) ui_->channel->addItem(QString::number(channel));
    const QDate today = QDate::currentDate();
    // Defaults to the whole of today, from 00:00:00 to 23:59:59.
    ui_->from->setDateTime(QDateTime(today, QTime(0, 0)));
    ui_->to->setDateTime(QDateTime(today, QTime(23, 59, 59)));
    connect(ui_->chooseOutputFolder, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("录像目录"), ui_->outputFolder->text());
        if (!folder.isEmpty()) ui_->outputFolder->setText(QDir::toNativeSeparators(folder));
    });
    connect(ui_->choosePackage, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, tr("证据包"), ui_->package->text());
        if (!file.isEmpty()) ui_->package->setText(QDir::toNativeSeparators(file));
    });
    connect(ui_->exportButton, &QPushButton::clicked, this, [this] { runHandler([this] { startExport(); }); });
    connect(ui_->closeButton, &QPushButton::clicked, this, &ExportDialog::reject);
}

ExportDialog::~ExportDialog() {
    // Sets stop_ before joining, so a running exportPackage is asked to stop and the worker does
    // not outlive the dialog it posts to.
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void ExportDialog::chooseTaskFiles(const QString& outputFolder, const std::vector<std::string>& files) {
    ui_->outputFolder->setText(QDir::toNativeSeparators(outputFolder));
    ui_->outputFolder->setReadOnly(true);
    ui_->chooseOutputFolder->setEnabled(false);
    // Stores each path relative to outputFolder with forward slashes. For example,
    // D:/out/cam1/a.mp4 under D:/out becomes cam1/a.mp4.
    taskFiles_.clear();
    const QDir folder(outputFolder);
    for (const std::string& file : files)
        taskFiles_.push_back(utf8(QDir::fromNativeSeparators(folder.relativeFilePath(QString::fromStdString(file)))));
    ui_->taskFiles->setText(tr("任务的 %1 个已下载文件").arg(taskFiles_.size()));
    // A task export has a fixed file list, so the range fields are disabled. request() ignores
    // them whenever taskFiles_ is non-empty.
    for (QWidget* rangeField : {static_cast<QWidget*>(ui_->host), static_cast<QWidget*>(ui_->channel),
                                static_cast<QWidget*>(ui_->from), static_cast<QWidget*>(ui_->to)})
        rangeField->setEnabled(false);
    ui_->package->setText(QDir::toNativeSeparators(QDir(outputFolder).filePath(tr("证据包"))));
}

void ExportDialog::chooseRange(const QString& outputFolder) {
    ui_->outputFolder->setText(QDir::toNativeSeparators(outputFolder));
    ui_->taskFiles->setText(tr("按主机、通道和时间"));
    // An empty folder, as when no task is focused, leaves the package field as it was.
    if (!outputFolder.isEmpty())
        ui_->package->setText(QDir::toNativeSeparators(QDir(outputFolder).filePath(tr("证据包"))));
}

std::optional<ExportRequest> ExportDialog::request() {
    // Shows the reason under the fields and yields nullopt, so each check can refuse in one line.
    auto refuse = [this](const QString& why) {
        ui_->outcome->setText(why);
        return std::nullopt;
    };
    const QString out = ui_->outputFolder->text().trimmed();
    const QString package = ui_->package->text().trimmed();
    if (out.isEmpty()) return refuse(tr("请选择录像目录"));
    if (package.isEmpty()) return refuse(tr("请选择证据包的位置"));
    ExportRequest made;
    made.outputFolder = pathFromUtf8(utf8(QDir::fromNativeSeparators(out)));
    made.package = pathFromUtf8(utf8(QDir::fromNativeSeparators(package)));
    made.caseName = utf8(ui_->caseName->text());
    made.operatorName = utf8(ui_->operatorName->text());
    made.program = "dvrfetch " + utf8(QCoreApplication::applicationVersion());
    made.zip = ui_->zip->isChecked();
    // The report language follows the default QLocale: Chinese for any Chinese locale, English for
    // every other.
    made.language = QLocale().language() == QLocale::Chinese ? ReportLanguage::Chinese : ReportLanguage::English;
    made.selection.files = taskFiles_;
    if (taskFiles_.empty()) {
        const QString host = ui_->host->text().trimmed();
        if (!host.isEmpty()) made.selection.hosts.push_back(utf8(host.contains(':') ? host : host + ":9901"));
        made.selection.channel = ui_->channel->currentIndex();
        made.selection.from = utf8(ui_->from->dateTime().toString("yyyy-MM-dd HH:mm:ss"));
        made.selection.to = utf8(ui_->to->dateTime().toString("yyyy-MM-dd HH:mm:ss"));
        // Equal start and end times pass. A start later than the end rejects the whole request.
        if (ui_->from->dateTime() > ui_->to->dateTime()) return refuse(tr("开始时间晚于结束时间"));
    }
    return made;
}

void ExportDialog::startExport() {
    if (exporting()) return;
    // A finished worker is joined before its std::thread is replaced, because assigning to a
    // joinable std::thread calls std::terminate.
    if (worker_.joinable()) worker_.join();
    std::optional<ExportRequest> made = request();
    if (!made) return;
    // Both flags are reset before the thread starts. exporting() is then true at once, and an
    // earlier cancel cannot stop the new run.
    finished_ = false;
    stop_ = false;
    ui_->exportButton->setEnabled(false);
    ui_->closeButton->setText(tr("取消"));
    ui_->progress->setValue(0);
    ui_->outcome->setText(tr("正在导出…"));
    // The key folder is resolved here on the GUI thread and captured by value, like the request,
    // so the worker reads no widgets.
    const std::filesystem::path keys =
        keyFolder_.isEmpty() ? SigningKey::defaultFolder() : pathFromUtf8(utf8(keyFolder_));
    // The copy and the hashing take as long as the disks need: off the window's thread.
    worker_ = std::thread([this, request = std::move(*made), keys] {
        bool ok = false;
        QString text, folder;
        try {
            const Ledger ledger(utf8FromPath(request.outputFolder));
            const SigningKey key = SigningKey::openOrCreate(keys);
            const ExportResult result = exportPackage(
                request, ledger, key,
                [this](const ExportProgress& step) {
                    // Each progress step is posted as a queued call carrying copies of the byte
                    // counts, because widgets may only be touched on the GUI thread.
                    QMetaObject::invokeMethod(this, [this, done = step.bytesDone, total = step.bytesTotal] { showProgress(done, total); },
                                              Qt::QueuedConnection);
                },
                [this] { return stop_.load(); });
            ok = true;
            text = tr("已导出 %1 个录像（未包含 %2 个）到 %3\n签名公钥指纹 (SHA-256)：%4")
                       .arg(result.manifest.recordings.size())
                       .arg(result.manifest.leftOut.size())
                       .arg(QDir::toNativeSeparators(QString::fromStdString(utf8FromPath(result.package))))
                       .arg(QString::fromStdString(groupedFingerprint(result.manifest.keyFingerprint)));
            // madeNow() is true when openOrCreate created the key on this run, so the user learns
            // the fingerprint is new.
            if (key.madeNow()) text += tr("\n（本机第一次导出：已生成新的签名密钥）");
            // For a zip the package is a single file, so its parent folder is opened. Otherwise
            // the package path itself is handed to the opener.
            folder = QString::fromStdString(utf8FromPath(request.zip ? result.package.parent_path() : result.package));
        } catch (const std::exception& error) {
            // On failure ok stays false and folder stays empty, so exportEnded opens nothing.
            text = tr("导出失败：%1").arg(QString::fromStdString(error.what()));
        }
        // Both the success and the std::exception path end with this post, which hands the result
        // back to the GUI thread.
        QMetaObject::invokeMethod(this, [this, ok, text, folder] { exportEnded(ok, text, folder); }, Qt::QueuedConnection);
    });
}

void ExportDialog::showProgress(qint64 done, qint64 total) {
    // Computes the percentage from 64-bit byte counts: 750 MB done of 1000 MB gives 75. A zero
    // total shows 0 rather than dividing.
    ui_->progress->setValue(total > 0 ? static_cast<int>(done * 100 / total) : 0);
}

void ExportDialog::exportEnded(bool ok, const QString& text, const QString& folder) {
    // Marks the end, so exporting() turns false and another export or a close is allowed. The
    // thread is joined later by startExport or the destructor.
    finished_ = true;
    ui_->outcome->setText(text);
    ui_->exportButton->setEnabled(true);
    ui_->closeButton->setText(tr("关闭"));
    if (ok) {
        ui_->progress->setValue(100);
        // The folder is opened only after a successful export.
        opener_.openFolder(folder);
    }
}

QString ExportDialog::outcomeText() const { return ui_->outcome->text(); }

void ExportDialog::reject() {
    // Closing while it runs stops it: nothing is left under the package's name.
    if (exporting()) {
        // The dialog stays open. Once exportEnded has run, the next close rejects normally.
        stop_ = true;
        return;
    }
    QDialog::reject();
}

}  // namespace dvr
