#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "app/FileStatusLines.h"
#include "app/FileStatusWindow.h"
#include "app/HostListWindow.h"
#include "app/NewTaskDialog.h"
#include "app/AboutText.h"
#include "app/HandlerEvent.h"
#include "app/RunningTasks.h"
#include "app/ShownText.h"
#include "app/TaskFolderAction.h"
#include "app/TaskListDelegate.h"
#include "app/TaskToolTip.h"
#include "app/TaskListSummary.h"
#include "ui_MainWindow.h"

namespace dvr {

namespace {

}  // namespace

MainWindow::MainWindow(DvrSdk& sdk, UserPrompt& prompt, LoginAccount account, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::MainWindow>()),
      sdk_(sdk),
      prompt_(prompt),
      model_(this) {
    session_.emplace(sdk, model_, *this, std::move(account));
    ui_->setupUi(this);
    setObjectName("TForm1");
    move(kScreenPosition);  // not centred: the window opens where it always has

    QTreeView& view = taskView();
    view.setModel(&model_);
    auto* delegate = new TaskListDelegate(&view);  // progress bars, state icons, translated cells
    delegate->setRowToolTip([this](int row) { return taskToolTip(row); });
    view.setItemDelegate(delegate);
    QHeaderView* header = view.header();
    header->setSectionsMovable(true);  // columns move on screen; cells keep their index
    header->setStretchLastSection(true);  // no grey gap to the right of the last column
    for (int column = 0; column < kTaskCellCount; ++column) header->resizeSection(column, kColumnWidths[column]);
    header->setSectionHidden(cellIndex(TaskCell::Identity), true);

    popupMenu_.setObjectName("PopupMenu1");
    popupMenu_.addAction(ui_->N4);
    popupMenu_.addAction(ui_->N5);
    retryFailedFiles_.setText(tr("重新下载失败文件"));
    retryFailedFiles_.setObjectName("retryFailedFiles");
    popupMenu_.addAction(&retryFailedFiles_);
    reconnect_.setText(tr("重新连接"));
    reconnect_.setObjectName("reconnect");
    popupMenu_.addAction(&reconnect_);
    popupMenu_.addAction(ui_->clearFinished);

    // Handlers that can throw (a host file that cannot be read, an SDK call) run as events,
    // so their errors reach the application's error display.
    connect(ui_->N2, &QAction::triggered, this, handlerSlot(this, &MainWindow::newTaskTriggered));
    connect(ui_->N3, &QAction::triggered, this, handlerSlot(this, &MainWindow::hostListTriggered));
    connect(ui_->N4, &QAction::triggered, this, handlerSlot(this, &MainWindow::deleteTaskTriggered));
    connect(ui_->N5, &QAction::triggered, this, handlerSlot(this, &MainWindow::showFileStatusTriggered));
    connect(&retryFailedFiles_, &QAction::triggered, this, handlerSlot(this, &MainWindow::retryFailedFilesTriggered));
    connect(&reconnect_, &QAction::triggered, this, handlerSlot(this, &MainWindow::reconnectTriggered));
    connect(ui_->N6, &QAction::triggered, this, handlerSlot(this, &MainWindow::accountsTriggered));
    connect(ui_->aboutAction, &QAction::triggered, this, &MainWindow::aboutTriggered);
    connect(ui_->clearFinished, &QAction::triggered, this, handlerSlot(this, &MainWindow::clearFinishedTriggered));
    connect(&popupMenu_, &QMenu::aboutToShow, this, &MainWindow::popupMenuAboutToShow);
    connect(&view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popupMenu_.popup(taskView().viewport()->mapToGlobal(at)); });
    connect(&view, &QAbstractItemView::doubleClicked, this, [this] { runHandler([this] { showFileStatus(); }); });
    // Delete works wherever the list has the focus, not only from the popup.
    view.addAction(ui_->N4);
    connect(ui_->quitAction, &QAction::triggered, this, &QWidget::close);

    // A new user's first sight is an empty list: it says where to start.
    emptyListHint_ = new QLabel(tr("文件 → 新建任务 (Ctrl+N)"), view.viewport());
    emptyListHint_->setObjectName("emptyListHint");
    emptyListHint_->setEnabled(false);  // drawn grey, like a placeholder
    auto* hintLayout = new QVBoxLayout(view.viewport());
    hintLayout->addWidget(emptyListHint_, 0, Qt::AlignCenter);
    for (const auto rowsChanged : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&model_, rowsChanged, this, &MainWindow::updateEmptyListHint);
    connect(&model_, &QAbstractItemModel::modelReset, this, &MainWindow::updateEmptyListHint);
    updateEmptyListHint();

    taskSummary_ = new QLabel(this);
    taskSummary_->setObjectName("taskSummary");
    selectedTaskFolder_ = new QLabel(this);
    selectedTaskFolder_->setObjectName("selectedTaskFolder");
    statusBar()->addWidget(taskSummary_, 1);
    statusBar()->addPermanentWidget(selectedTaskFolder_);
    // Queued: the bar (and the file status window) are brought up to date once the change that
    // caused it is over, never from inside a row's removal.
    connect(view.selectionModel(), &QItemSelectionModel::currentChanged, this, &MainWindow::updateStatusBar,
            Qt::QueuedConnection);
    connect(&model_, &QAbstractItemModel::dataChanged, this, &MainWindow::updateStatusBar, Qt::QueuedConnection);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateStatusBar, Qt::QueuedConnection);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(windowTitle());
        tray_->show();
    }

    progressTimer_.setObjectName("Timer1");
    progressTimer_.setInterval(kTimerIntervalMs);
    connect(&progressTimer_, &QTimer::timeout, this, &MainWindow::progressTimerTick);
    progressTimer_.start();

    initialiseSdk();
}

MainWindow::~MainWindow() = default;

QTreeView& MainWindow::taskView() { return *ui_->lst1; }

void MainWindow::attachWindows(NewTaskDialog* newTaskDialog, FileStatusWindow* fileStatusWindow, HostListWindow* hostListWindow) {
    newTaskDialog_ = newTaskDialog;
    fileStatusWindow_ = fileStatusWindow;
    hostListWindow_ = hostListWindow;
}

void MainWindow::postStartTask(TaskKey task) {
    QCoreApplication::postEvent(this, new MainWindowMessage(kStartTaskMessage, static_cast<std::uintptr_t>(task)));
}

void MainWindow::postLogout(SdkHandle loginHandle) {
    QCoreApplication::postEvent(this, new MainWindowMessage(kLogoutMessage, static_cast<std::uintptr_t>(loginHandle)));
}

void MainWindow::post(Work work) { QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection); }

// The timer is started on this thread, whichever thread asks for it.
void MainWindow::postAfter(std::chrono::milliseconds delay, Work work) {
    post([this, delay, work = std::move(work)] { QTimer::singleShot(delay, this, work); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing stops every download: the user says so first.
    if (const int running = runningTaskCount(*session_, model_);
        running > 0 && !prompt_.confirm(closeWhileDownloadingMessage(running), "消息")) {
        event->ignore();
        return;
    }
    for (QWidget* window : std::initializer_list<QWidget*>{newTaskDialog_, fileStatusWindow_, hostListWindow_})
        if (window) window->hide();
    QMainWindow::closeEvent(event);
}

bool MainWindow::event(QEvent* event) {
    switch (static_cast<int>(event->type())) {
    case kStartTaskMessage:
        onStartTaskPosted(static_cast<TaskKey>(static_cast<MainWindowMessage*>(event)->parameter()));
        return true;
    case kLogoutMessage:
        onLogoutPosted(static_cast<SdkHandle>(static_cast<MainWindowMessage*>(event)->parameter()));
        return true;
    default:
        return QMainWindow::event(event);
    }
}

void MainWindow::initialiseSdk() { sdk_.initialise(0, 0); }

void MainWindow::newTaskTriggered() {
    // With no DVR in the host list the dialog could only ask for a folder and then fail to
    // connect: the host list comes first.
    if (hostListWindow_) {
        hostListWindow_->loadHostFileIfExists();
        if (hostListWindow_->hostAddresses().empty()) {
            prompt_.showMessage(tr("主机列表是空的：请先在“主机管理”中添加录像机的地址。").toStdString());
            hostListTriggered();
            return;
        }
    }
    if (newTaskDialog_) newTaskDialog_->exec();
}

void MainWindow::hostListTriggered() {
    if (!hostListWindow_) return;
    hostListWindow_->show();
    hostListWindow_->raise();
    hostListWindow_->activateWindow();
}

// The port is read here, on the UI thread, so a port that is no integer throws out of this
// handler to the application's error display before any login; the login attempts run on the
// session's workers and the task is finished back here.
void MainWindow::onStartTaskPosted(TaskKey task) { session_->startTask(task); }

// The session closes a second after the last file, without freezing the window meanwhile.
void MainWindow::onLogoutPosted(SdkHandle loginHandle) { session_->closeDvr(loginHandle); }

void MainWindow::progressTimerTick() {
    session_->monitorTick();
    updateStatusBar();
}

void MainWindow::popupMenuAboutToShow() {
    const bool hasFocusedRow = taskView().currentIndex().isValid();
    ui_->N4->setEnabled(hasFocusedRow);
    ui_->N5->setEnabled(hasFocusedRow);
    const auto key = focusedTask();
    const auto snapshot = key ? session_->progress(*key) : std::nullopt;
    retryFailedFiles_.setEnabled(snapshot && snapshot->phase == TaskPhase::Finished && snapshot->failed > 0);
    reconnect_.setEnabled(snapshot && snapshot->phase == TaskPhase::ConnectFailed);
    ui_->clearFinished->setEnabled(summarizeTaskList(*session_, model_).finishedWithEveryFile > 0);
}

std::optional<TaskKey> MainWindow::focusedTask() {
    const QModelIndex focused = taskView().currentIndex();
    const TaskRow* row = focused.isValid() ? model_.rowAt(focused.row()) : nullptr;
    return row ? taskKeyOfRow(*row) : std::nullopt;
}

void MainWindow::retryFailedFilesTriggered() {
    if (const auto key = focusedTask()) session_->retryFailedFiles(*key);
}

void MainWindow::reconnectTriggered() {
    if (const auto key = focusedTask()) session_->reconnect(*key);
}

void MainWindow::deleteTaskTriggered() {
    // Asked before anything is changed; the question names the task it is about (the same DVR
    // may have tasks for several folders).
    std::string question = "是否删除下载";
    if (const QModelIndex current = taskView().currentIndex(); current.isValid())
        if (const TaskRow* row = model_.rowAt(current.row())) {
            const auto cell = [row](TaskCell which) { return QString::fromStdString(row->cellText(which)); };
            QString task = tr("%1:%2，通道 %3").arg(cell(TaskCell::Address), cell(TaskCell::Port),
                                                  shownTaskCellText(TaskCell::Channel, cell(TaskCell::Channel)));
            const auto key = taskKeyOfRow(*row);
            if (const auto snapshot = key ? session_->snapshot(*key) : std::nullopt; snapshot && !snapshot->outputFolder.empty())
                task += QStringLiteral(" → ") + QDir::toNativeSeparators(QString::fromStdString(snapshot->outputFolder));
            question += "\n" + task.toStdString();
        }
    if (!prompt_.confirm(question, "消息")) return;
    const QModelIndex focused = taskView().currentIndex();
    if (!focused.isValid()) return;
    if (TaskRow* row = model_.rowAt(focused.row())) session_->deleteTaskOfRow(*row);
}

void MainWindow::showFileStatusTriggered() { showFileStatus(); }

void MainWindow::setAboutDetails(QString sdkLibrary, QString settingsFile) {
    sdkLibrary_ = std::move(sdkLibrary);
    settingsFile_ = std::move(settingsFile);
}

void MainWindow::aboutTriggered() {
    lastAboutText_ = aboutText(QCoreApplication::applicationVersion(), sdkLibrary_, settingsFile_);
    QMessageBox::about(this, tr("关于"), lastAboutText_);
}

void MainWindow::clearFinishedTriggered() {
    // From the bottom up, so the rows still to look at keep their places.
    for (int index = model_.rowCount() - 1; index >= 0; --index) {
        TaskRow* row = model_.rowAt(index);
        const auto key = row ? taskKeyOfRow(*row) : std::nullopt;
        const auto progress = key ? session_->progress(*key) : std::nullopt;
        if (progress && progress->phase == TaskPhase::Finished && progress->failed == 0) session_->deleteTaskOfRow(*row);
    }
}

void MainWindow::updateStatusBar() {
    TaskListSummary summary = summarizeTaskList(*session_, model_);
    taskSummary_->setText(taskListSummaryText(summary));
    QString folder;
    if (const QModelIndex current = taskView().currentIndex(); current.isValid())
        if (const TaskRow* row = model_.rowAt(current.row()))
            folder = QDir::toNativeSeparators(TaskFolderAction::outputFolder(*session_, *row).value_or(QString()));
    selectedTaskFolder_->setText(folder);
    selectedTaskFolder_->setToolTip(folder);

    // Every settled task's end is told once, also that of a task that started and ended between
    // two updates (every file refused at the disk floor takes milliseconds). A task running
    // again (its failed files fetched again) is told of again when it settles.
    for (const TaskKey key : summary.runningKeys) endsTold_.erase(key);
    std::vector<TaskKey> ended;
    for (const TaskKey key : summary.settledKeys)
        if (endsTold_.insert(key).second) ended.push_back(key);
    for (const TaskKey key : ended) {
        const auto task = session_->snapshot(key);
        if (!task) continue;
        if (tray_) tray_->showMessage(windowTitle(), taskEndedText(*task));
        // A full disk needs the user: said once per task, when it ends.
        if (const QString floorMessage = diskFloorMessage(*task, diskFloorText_); !floorMessage.isEmpty())
            prompt_.showMessage(floorMessage.toStdString());
    }
    // The file status window follows its task while it is open.
    refreshFileStatus();
}

void MainWindow::updateEmptyListHint() { emptyListHint_->setVisible(model_.rowCount() == 0); }

void MainWindow::accountsTriggered() {
    if (accountsDialog_) accountsDialog_->exec();
}

void MainWindow::showFileStatus() {
    const QModelIndex focused = taskView().currentIndex();
    if (!focused.isValid() || !fileStatusWindow_) return;
    const TaskRow* row = model_.rowAt(focused.row());
    const auto key = row ? taskKeyOfRow(*row) : std::nullopt;
    fileStatusTask_ = key.value_or(0);
    fileStatusWindow_->show();
    fileStatusWindow_->raise();
    fileStatusWindow_->activateWindow();
    refreshFileStatus();
}

QString MainWindow::taskToolTip(int row) {
    const TaskRow* taskRow = model_.rowAt(row);
    const auto key = taskRow ? taskKeyOfRow(*taskRow) : std::nullopt;
    const auto task = key ? session_->snapshot(*key) : std::nullopt;
    return task ? dvr::taskToolTip(*task) : QString();
}

void MainWindow::refreshFileStatus() {
    if (!fileStatusWindow_ || !fileStatusWindow_->isVisible()) return;
    const auto task = fileStatusTask_ != 0 ? session_->snapshot(fileStatusTask_) : std::nullopt;
    fileStatusWindow_->showLines(task ? fileStatusLines(*task) : std::vector<FileStatusLine>{});
}

}  // namespace dvr
