/*
 * Adds an item to the main window's task popup menu, enabled each time the menu opens only while
 * the task view has a focused index. When triggered, it maps the focused row to its task key and
 * takes that task's snapshot from the session. It then hands the folder of the task's first file
 * to the opener.
 */
#include "app/TaskFolderAction.h"

#include <QFileInfo>
#include <QMenu>

#include "app/HandlerEvent.h"
#include "app/MainWindow.h"
#include "engine/TaskRegistry.h"

namespace dvr {

TaskFolderAction::TaskFolderAction(MainWindow& window, FolderOpener& opener)
    : window_(window), opener_(opener), action_(tr("打开目录")) {
    action_.setObjectName("openTaskFolder");
    window_.popupMenu().addAction(&action_);
    connect(&window_.popupMenu(), &QMenu::aboutToShow, this,
            [this] { action_.setEnabled(window_.taskView().currentIndex().isValid()); });
    connect(&action_, &QAction::triggered, this, [this] { runHandler([this] { openFocusedTaskFolder(); }); });
}

TaskFolderAction::~TaskFolderAction() { window_.popupMenu().removeAction(&action_); }

void TaskFolderAction::openFocusedTaskFolder() {
    const QModelIndex focused = window_.taskView().currentIndex();
    if (!focused.isValid()) return;
    // A null row means no task row at that index, and nothing is opened.
    const TaskRow* row = window_.taskList().rowAt(focused.row());
    if (!row) return;
    // The opener is called only when a folder could be found.
    if (const auto folder = outputFolder(window_.session(), *row)) opener_.openFolder(*folder);
}

std::optional<QString> TaskFolderAction::outputFolder(DownloadSession& session, const TaskRow& row) {
    const auto key = taskKeyOfRow(row);
    if (!key) return std::nullopt;
    const auto task = session.snapshot(*key);
    // The folder comes from the first file's save path alone; a row without a key, a task gone
    // from the session or a task with no files gives nullopt.
    if (!task || task->files.empty()) return std::nullopt;
    // The host folder the task's files go to.
    return QFileInfo(QString::fromStdString(task->files.front().name)).absolutePath();
}

}  // namespace dvr
