/*
 * Adds two export actions to the main window and opens an ExportDialog for each. The popup-menu
 * action exports the focused task's downloaded files, and the file-menu action exports by range.
 * The focused task is looked up afresh each time, from the view's current row through the task
 * list to the session's snapshot. Each dialog is parented to the window and deletes itself on
 * close. The destructor removes both actions from the menus, because the QAction members are
 * destroyed with this object.
 */
#include "app/ExportEvidenceAction.h"

#include <QMenu>

#include "app/ExportDialog.h"
#include "app/HandlerEvent.h"
#include "app/MainWindow.h"
#include "engine/TaskRegistry.h"

namespace dvr {

namespace {

// Any missing link gives nullopt: no current index, no row at that position, or no key for the
// row.
std::optional<TaskSnapshot> focusedSnapshot(MainWindow& window) {
    const QModelIndex focused = window.taskView().currentIndex();
    const TaskRow* row = focused.isValid() ? window.taskList().rowAt(focused.row()) : nullptr;
    const auto key = row ? taskKeyOfRow(*row) : std::nullopt;
    return key ? window.session().snapshot(*key) : std::nullopt;
}

std::vector<std::string> downloadedFiles(const TaskSnapshot& task) {
    std::vector<std::string> files;
    for (const FileStatus& file : task.files)
        if (file.outcome == FileOutcome::Downloaded) files.push_back(file.name);
    return files;
}

}  // namespace

ExportEvidenceAction::ExportEvidenceAction(MainWindow& window, FolderOpener& opener)
    : window_(window), opener_(opener), taskAction_(tr("导出证据包…")), menuAction_(tr("导出证据包…")) {
    taskAction_.setObjectName("exportTaskEvidence");
    menuAction_.setObjectName("exportEvidence");
    window_.popupMenu().addAction(&taskAction_);
    // Enablement is recomputed just before the popup shows. The action is on only when the focused
    // task is finished and has at least one downloaded file.
    connect(&window_.popupMenu(), &QMenu::aboutToShow, this, [this] {
        const auto task = focusedSnapshot(window_);
        taskAction_.setEnabled(task && task->phase == TaskPhase::Finished && !downloadedFiles(*task).empty());
    });
    // Into the 文件 menu, before its separator and 退出.
    if (auto* fileMenu = window_.findChild<QMenu*>("N1")) {
        const auto actions = fileMenu->actions();
        const auto separator = std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->isSeparator(); });
        // Without a separator, a null position appends the action at the end of the menu.
        fileMenu->insertAction(separator == actions.end() ? nullptr : *separator, &menuAction_);
    }
    connect(&taskAction_, &QAction::triggered, this, [this] { runHandler([this] { exportFocusedTask(); }); });
    connect(&menuAction_, &QAction::triggered, this, [this] { runHandler([this] { exportRange(); }); });
}

ExportEvidenceAction::~ExportEvidenceAction() {
    window_.popupMenu().removeAction(&taskAction_);
    if (auto* fileMenu = window_.findChild<QMenu*>("N1")) fileMenu->removeAction(&menuAction_);
}

void ExportEvidenceAction::exportFocusedTask() {
    const auto task = focusedSnapshot(window_);
    // The snapshot is taken again at trigger time, and the same finished-with-files rule is
    // checked before any dialog opens.
    if (!task || task->phase != TaskPhase::Finished) return;
    const std::vector<std::string> files = downloadedFiles(*task);
    if (files.empty()) return;
    auto* dialog = new ExportDialog(opener_, &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->chooseTaskFiles(QString::fromStdString(task->outputFolder), files);
    dialog->show();
}

void ExportEvidenceAction::exportRange() {
    const auto task = focusedSnapshot(window_);
    auto* dialog = new ExportDialog(opener_, &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // With no focused task the folder is empty, and chooseRange then leaves the package field
    // unset.
    dialog->chooseRange(task ? QString::fromStdString(task->outputFolder) : QString());
    dialog->show();
}

}  // namespace dvr
