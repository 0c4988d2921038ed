#pragma once
// "导出证据包…" in the task list's popup menu (for a finished task: its downloaded files) and in
// the 文件 menu (an output folder by DVR, channel and range). Kept apart from the main window,
// which only hands over its menus and the focused task.

#include <QAction>
#include <QObject>

#include "app/FolderOpener.h"

namespace dvr {

class MainWindow;

class ExportEvidenceAction final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportEvidenceAction)

public:
    ExportEvidenceAction(MainWindow& window, FolderOpener& opener);
    ~ExportEvidenceAction() override;

    QAction& taskAction() { return taskAction_; }
    QAction& menuAction() { return menuAction_; }

    /// Opens the dialog for the focused task's downloaded files; nothing without a finished task.
    void exportFocusedTask();
    /// Opens the dialog for a range, starting from the focused task's output folder if any.
    void exportRange();

private:
    MainWindow& window_;
    FolderOpener& opener_;
    QAction taskAction_;
    QAction menuAction_;
};

}  // namespace dvr
