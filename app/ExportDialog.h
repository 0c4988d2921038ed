#pragma once
// "导出证据包": makes a signed evidence package of a finished task's files, or of an output
// folder's recordings by DVR, channel and time range. The export itself (evidence/) runs on a
// worker thread; the dialog shows its progress, the key's fingerprint at the end, and opens
// the package's folder.

#include <QDialog>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/FolderOpener.h"
#include "evidence/PackageExport.h"

namespace Ui {
class ExportDialog;
}

namespace dvr {

class ExportDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportDialog)

public:
    ExportDialog(FolderOpener& opener, QWidget* parent = nullptr);
    ~ExportDialog() override;

    /// For a task: these files (full save paths) of `outputFolder`.
    void chooseTaskFiles(const QString& outputFolder, const std::vector<std::string>& files);
    /// For a range: the output folder to start from.
    void chooseRange(const QString& outputFolder);

    /// The request the fields make; nothing (and a line under them saying why) when they do not.
    std::optional<ExportRequest> request();
    /// Starts the export; the dialog says when it is done.
    void startExport();
    bool exporting() const { return worker_.joinable() && !finished_; }
    QString outcomeText() const;

    /// Where the signing key is kept (tests use their own folder).
    void setKeyFolder(const QString& folder) { keyFolder_ = folder; }

protected:
    void reject() override;

private:
    void showProgress(qint64 done, qint64 total);
    void exportEnded(bool ok, const QString& text, const QString& folder);

    std::unique_ptr<Ui::ExportDialog> ui_;
    FolderOpener& opener_;
    std::vector<std::string> taskFiles_;  // relative to the output folder; empty: by range
    QString keyFolder_;
    std::atomic<bool> stop_{false};
    bool finished_ = false;
    std::thread worker_;
};

}  // namespace dvr
