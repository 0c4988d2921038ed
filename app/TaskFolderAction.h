#pragma once
// "打开目录" in the task list's popup menu: opens the folder the focused task saves its files
// into. Kept apart from the main window so the window only hands over its popup and view.

#include <QAction>
#include <QObject>

#include <optional>

#include "app/FolderOpener.h"
#include "engine/DownloadSession.h"

namespace dvr {

class MainWindow;

class TaskFolderAction final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskFolderAction)

public:
    /// Adds the item to `window`'s popup menu; it is enabled while a row is focused.
    TaskFolderAction(MainWindow& window, FolderOpener& opener);
    ~TaskFolderAction() override;

    QAction& action() { return action_; }

    /// Opens the focused task's folder; nothing when no row is focused or its task is gone.
    void openFocusedTaskFolder();

    /// The folder the row's task saves into: the folder of its job's save paths (one folder
    /// per DVR under the chosen output folder). nullopt when the row has no task.
    static std::optional<QString> outputFolder(DownloadSession& session, const TaskRow& row);

private:
    MainWindow& window_;
    FolderOpener& opener_;
    QAction action_;
};

}  // namespace dvr
