#pragma once
// The main window: menu, task list, the 3-second progress timer, and the routing of the two
// private messages (start a task, log a session out) by which other threads and dialogs hand
// work to the UI thread.

#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QThread>
#include <QTreeView>
#include <QMenu>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>

#include "app/TaskListModel.h"
#include "engine/DownloadSession.h"
#include "engine/LoginAccount.h"
#include "engine/OwningThread.h"
#include "engine/UserPrompt.h"
#include "sdk/DvrSdk.h"

class QLabel;
class QSystemTrayIcon;

namespace Ui {
class MainWindow;
}

namespace dvr {

class FileStatusWindow;
class HostListWindow;
class NewTaskDialog;

/// A posted main-window message, `kStartTaskMessage` or `kLogoutMessage`, with its one parameter.
class MainWindowMessage final : public QEvent {
public:
    MainWindowMessage(int message, std::uintptr_t parameter)
        : QEvent(static_cast<QEvent::Type>(message)), parameter_(parameter) {}
    std::uintptr_t parameter() const { return parameter_; }

private:
    std::uintptr_t parameter_;
};

class MainWindow final : public QMainWindow, public OwningThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    static constexpr int kTimerIntervalMs = 3000;
    static constexpr QPoint kScreenPosition{27, 216};
    /// Column widths by cell index; the identity column is hidden.
    static constexpr int kColumnWidths[kTaskCellCount] = {90, 90, 58, 57, 71, 68, 72, 79, 62, 0, 71, 78, 100};

    MainWindow(DvrSdk& sdk, UserPrompt& prompt, LoginAccount account = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The secondary windows are created after the main window; they are handed in here.
    void attachWindows(NewTaskDialog* newTaskDialog, FileStatusWindow* fileStatusWindow, HostListWindow* hostListWindow);
    /// The DVRs' accounts dialog, opened modally by "账号管理".
    void attachAccountsDialog(QDialog* accounts) { accountsDialog_ = accounts; }
    /// The disk floor as the user set it ("1.0 GB", "5%"), named in the message of a task whose
    /// files it refused.
    void setDiskFloorText(QString floor) { diskFloorText_ = std::move(floor); }
    /// What 关于 names besides the version: the SDK library in use and the settings file.
    void setAboutDetails(QString sdkLibrary, QString settingsFile);

    TaskListModel& taskList() { return model_; }
    QTreeView& taskView();
    QMenu& popupMenu() { return popupMenu_; }
    QTimer& timer() { return progressTimer_; }
    /// The engine's state and task start/stop path; this window is its owning thread.
    DownloadSession& session() { return *session_; }

    // OwningThread: any thread.
    void postStartTask(TaskKey task) override;
    void postLogout(SdkHandle loginHandle) override;
    void post(Work work) override;
    void postAfter(std::chrono::milliseconds delay, Work work) override;
    bool isOwningThread() const override { return QThread::currentThread() == thread(); }

    // Event handlers: menu actions, posted messages, the timer and the list.
    void initialiseSdk();
    void newTaskTriggered();
    void hostListTriggered();
    void onStartTaskPosted(TaskKey task);
    void onLogoutPosted(SdkHandle loginHandle);
    void progressTimerTick();
    void popupMenuAboutToShow();
    void deleteTaskTriggered();
    void showFileStatusTriggered();
    /// "重新下载失败文件": a finished task fetches its failed files once more.
    void retryFailedFilesTriggered();
    /// "重新连接": a task that could not connect logs in again.
    void reconnectTriggered();
    void accountsTriggered();
    /// 关于: the version, the SDK library and the settings file.
    void aboutTriggered();
    /// "清除已完成": every task that finished with all its files goes from the list; the files
    /// stay. A task with failed files stays, so they can still be fetched again.
    void clearFinishedTriggered();
    /// The status bar's figures and the selected task's folder, anew; a tray message for each
    /// task that ended since the last call.
    void updateStatusBar();
    /// Opens the file status window on the focused task (the list's double-click, 查看信息).
    void showFileStatus();
    /// The tool tip of the task list's row `row`: failures, output folder, time range.
    QString taskToolTip(int row);
    /// The file status window shown again from its task's snapshot, while it is open.
    void refreshFileStatus();

    /// The hint an empty task list shows ("文件 → 新建任务 (Ctrl+N)"); hidden while it has tasks.
    const QLabel& emptyListHint() const { return *emptyListHint_; }
    /// The status bar's two parts: the running tasks' figures and the selected task's folder.
    const QLabel& taskSummary() const { return *taskSummary_; }
    const QLabel& selectedTaskFolder() const { return *selectedTaskFolder_; }
    /// The text of the last 关于 box.
    const QString& lastAboutText() const { return lastAboutText_; }

protected:
    bool event(QEvent* event) override;
    /// Closing the main window ends the program at once: the secondary windows are hidden
    /// first, so the application's quit does not ask them to close (the host list would save
    /// its file then, and a failed save would keep the program alive without a main window).
    void closeEvent(QCloseEvent* event) override;

private:
    void updateEmptyListHint();
    /// The task of the list's focused row; nullopt when no row has the focus or it has no task.
    std::optional<TaskKey> focusedTask();

private:
    std::unique_ptr<Ui::MainWindow> ui_;
    DvrSdk& sdk_;
    UserPrompt& prompt_;
    TaskListModel model_;
    QMenu popupMenu_;
    QAction retryFailedFiles_;
    QAction reconnect_;
    QTimer progressTimer_;
    NewTaskDialog* newTaskDialog_ = nullptr;
    FileStatusWindow* fileStatusWindow_ = nullptr;
    TaskKey fileStatusTask_ = 0;  // the task the file status window shows; 0 none
    HostListWindow* hostListWindow_ = nullptr;
    QDialog* accountsDialog_ = nullptr;
    QLabel* emptyListHint_ = nullptr;  // owned by the list's viewport
    QLabel* taskSummary_ = nullptr;         // owned by the status bar
    QLabel* selectedTaskFolder_ = nullptr;  // owned by the status bar
    QSystemTrayIcon* tray_ = nullptr;       // only where the desktop has a tray
    std::set<TaskKey> endsTold_;            // settled tasks whose end the tray and messages told
    QString diskFloorText_;
    QString sdkLibrary_;
    QString settingsFile_;
    QString lastAboutText_;
    // Declared last: destroyed first, waiting for logins and log-outs that already run.
    std::optional<DownloadSession> session_;
};

}  // namespace dvr
