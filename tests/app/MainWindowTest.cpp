#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QTreeView>

#include "app/DvrFetchApplication.h"
#include "tests/support/DownloadSessionProbe.h"
#include "app/MainWindow.h"
#include "app/HostListWindow.h"
#include "app/NewTaskDialog.h"
#include "app/TaskListDelegate.h"
#include "app/TaskListSummary.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/TempFolder.h"
#include "tests/support/RecordingPrompt.h"

using namespace dvr;

namespace {

struct MainWindowFixture : ::testing::Test {
    test::FakeSdk sdk;
    test::RecordingPrompt prompt;
    MainWindow form{sdk, prompt};
};

}  // namespace

TEST_F(MainWindowFixture, InitialisesTheSdkExactlyOnceAtCreation) {
    EXPECT_EQ(sdk.initialiseCount.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(sdk.initialiseCount.load(), 1);
}

TEST_F(MainWindowFixture, HasCaptionGeometryMenuAndTimer) {
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("下载专用程序(请在局域网内使用)"));
    EXPECT_EQ(form.size(), QSize(958, 426));
    EXPECT_EQ(form.pos(), QPoint(27, 216));
    const auto menus = form.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);  // 文件 and 帮助
    EXPECT_EQ(menus[0]->text(), QString::fromUtf8("文件(&F)"));  // Alt+F opens it
    const auto items = menus[0]->menu()->actions();
    ASSERT_EQ(items.size(), 5);
    const std::pair<const char*, const char*> shown[] = {
        {"新建任务", "Ctrl+N"}, {"主机管理", ""}, {"账号管理", ""}, {"", ""}, {"退出", "Ctrl+Q"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(shown[i].first)) << i;
        EXPECT_EQ(items[i]->shortcut(), QKeySequence(QString::fromLatin1(shown[i].second))) << i;
    }
    EXPECT_TRUE(items[3]->isSeparator());
    EXPECT_EQ(form.popupMenu().actions().at(0)->shortcut(), QKeySequence(QKeySequence::Delete));
    EXPECT_EQ(form.timer().interval(), 3000);
    EXPECT_TRUE(form.timer().isActive());
}

TEST_F(MainWindowFixture, QuitClosesTheWindowAndAnEmptyListSaysWhereToStart) {
    form.show();
    EXPECT_TRUE(form.emptyListHint().isVisibleTo(&form));
    EXPECT_EQ(form.emptyListHint().text(), QString::fromUtf8("文件 → 新建任务 (Ctrl+N)"));
    TaskRow& row = form.taskList().appendRow();
    EXPECT_FALSE(form.emptyListHint().isVisibleTo(&form));
    form.taskList().removeRow(row);
    EXPECT_TRUE(form.emptyListHint().isVisibleTo(&form));

    form.menuBar()->actions().at(0)->menu()->actions().at(4)->trigger();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainWindowFixture, TaskListHasThirteenColumnsByIndexWithTheIdentityHidden) {
    QTreeView& view = form.taskView();
    QHeaderView* header = view.header();
    ASSERT_EQ(form.taskList().columnCount(), 13);
    const char* captions[] = {"状态", "主机IP", "主机端口", "下载通道", "连接状态", "下载进度", "总下载个数",
                              "已经下载个数", "失败个数", "", "速率", "剩余时间", "总大小"};
    const int widths[] = {90, 90, 58, 57, 71, 68, 72, 79, 62, 0, 71, 78, 100};
    for (int column = 0; column < 13; ++column) {
        EXPECT_EQ(form.taskList().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString::fromUtf8(captions[column]))
            << column;
        EXPECT_EQ(header->isSectionHidden(column), column == 9) << column;
        if (column != 9) {
            EXPECT_EQ(header->sectionSize(column), widths[column]) << column;
        }
    }
    EXPECT_TRUE(header->sectionsMovable());
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(MainWindowFixture, MovedColumnsKeepTheirCells) {
    TaskRow& row = form.taskList().appendRow();
    row.setCellText(TaskCell::State, "正在下载");
    row.setCellText(TaskCell::Rate, "2000 kbps");
    form.taskList().flushChanges();
    QHeaderView* header = form.taskView().header();
    header->moveSection(header->visualIndex(cellIndex(TaskCell::Rate)), 0);
    ASSERT_EQ(header->logicalIndexAt(header->sectionViewportPosition(cellIndex(TaskCell::Rate)) + 1),
              cellIndex(TaskCell::Rate));
    EXPECT_EQ(header->visualIndex(cellIndex(TaskCell::Rate)), 0);
    const auto& model = form.taskList();
    EXPECT_EQ(model.data(model.index(0, cellIndex(TaskCell::Rate)), Qt::DisplayRole).toString(), "2000 kbps");
    EXPECT_EQ(model.data(model.index(0, cellIndex(TaskCell::State)), Qt::DisplayRole).toString(),
              QString::fromUtf8("正在下载"));
}

TEST_F(MainWindowFixture, PopupItemsFollowTheFocusedRow) {
    form.popupMenuAboutToShow();
    for (QAction* item : form.popupMenu().actions()) EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    form.taskList().appendRow();
    form.taskView().setCurrentIndex(form.taskList().index(0, 0));
    form.popupMenuAboutToShow();
    for (QAction* item : form.popupMenu().actions()) {
        // Downloading failed files again needs a finished task with failed files, clearing
        // finished tasks a task that got all its files, connecting again a task that could not
        // connect; this row has none of them.
        const bool needsFinishedTask = item->objectName() == "retryFailedFiles" ||
                                       item->objectName() == "clearFinished" || item->objectName() == "reconnect";
        EXPECT_EQ(item->isEnabled(), !needsFinishedTask) << item->text().toStdString();
    }
}

TEST(MainWindowEvents, ExceptionInAHandlerIsShownAndTheLoopGoesOn) {
    test::RecordingPrompt prompt;
    auto* app = static_cast<DvrFetchApplication*>(QCoreApplication::instance());
    app->setErrorPrompt(&prompt);

    struct Throwing : QObject {
        int handled = 0;
        bool event(QEvent* event) override {
            if (event->type() != QEvent::User) return QObject::event(event);
            ++handled;
            throw std::runtime_error("'99o1' is not a valid integer value");
        }
    } receiver;
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    app->setErrorPrompt(nullptr);

    EXPECT_EQ(receiver.handled, 2);
    ASSERT_EQ(prompt.errors.size(), 2u);
    EXPECT_EQ(prompt.errors[0], "'99o1' is not a valid integer value");
}

// ---- Task start, log-out and monitor through the window's messages and timer ----

#include <QElapsedTimer>
#include <QThread>

#include <thread>

#include "engine/RecordingFiles.h"
#include "engine/TaskRunner.h"
#include "app/TaskListDelegate.h"
#include "sdk/LoginErrorCodes.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ProcessEvents.h"

namespace {

using test::processEventsUntil;

struct TaskWindowFixture : ::testing::Test {
    test::FakeSdk sdk;
    test::RecordingPrompt prompt;
    MainWindow form{sdk, prompt, LoginAccount{"viewer", "pw"}};
    test::TaskTable tasks{form.session()};

    TaskWindowFixture() {
        static_cast<DvrFetchApplication*>(QCoreApplication::instance())->setErrorPrompt(&prompt);
        form.session().setTransferPolicy(test::classicPolicy());
    }
    ~TaskWindowFixture() override {
        static_cast<DvrFetchApplication*>(QCoreApplication::instance())->setErrorPrompt(nullptr);
    }
    std::size_t logoutCount() {
        std::lock_guard lock(sdk.mutex);
        return sdk.logouts.size();
    }
    QString shown(TaskKey key, TaskCell cell) {
        const int row = form.taskList().indexOfRow(tasks.row(key));
        return form.taskList().data(form.taskList().index(row, cellIndex(cell)), Qt::DisplayRole).toString();
    }
};

TEST_F(TaskWindowFixture, StartMessageLogsInOffTheUiThreadAndCompletionLogsOutASecondLater) {
    std::atomic<bool> loginOnUiThread{true};
    sdk.onLogin = [&](const char*, std::uint16_t) {
        loginOnUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return SdkHandle{31};
    };
    const TaskKey key = tasks.add(test::makeJob({100, 200}));
    form.postStartTask(key);
    EXPECT_EQ(tasks.cell(key, TaskCell::State), "正在连接");  // posted, not sent
    ASSERT_TRUE(processEventsUntil([&] { return tasks.cell(key, TaskCell::State) == "正在下载"; }));
    EXPECT_FALSE(loginOnUiThread);
    EXPECT_EQ(sdk.lastUser, "viewer");
    EXPECT_TRUE(tasks.inTaskRows(tasks.row(key)));
    EXPECT_EQ(tasks.cell(key, TaskCell::LoginState), "成功");

    // Both files end on an SDK thread; the last end posts the log-out message.
    std::thread([this, key] {
        tasks.report(key, 100, kFileEnded);
        tasks.report(key, 200, kFileEnded);
    }).join();
    EXPECT_EQ(tasks.cell(key, TaskCell::State), "下载完成");
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents();
    EXPECT_EQ(logoutCount(), 0u);
    ASSERT_TRUE(processEventsUntil([&] { return logoutCount() == 1; }));
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{31});
    ASSERT_TRUE(processEventsUntil([&] { return shown(key, TaskCell::State) == QString::fromUtf8("下载完成"); }));
    EXPECT_EQ(shown(key, TaskCell::Progress), "100%");
}

TEST_F(TaskWindowFixture, AFailedStartReachesTheErrorDisplayAndTheRowStaysConnecting) {
    form.session().setAccountLookup(
        [](const std::string&, std::uint16_t) -> LoginAccount { throw std::runtime_error("settings unreadable"); });
    const TaskKey key = tasks.add(test::makeJob({100}));
    form.postStartTask(key);
    ASSERT_TRUE(processEventsUntil([&] { return !prompt.errors.empty(); }));
    EXPECT_EQ(prompt.errors, std::vector<std::string>{"settings unreadable"});
    QCoreApplication::processEvents();
    EXPECT_EQ(sdk.loginCount.load(), 0);
    EXPECT_EQ(tasks.cell(key, TaskCell::State), "正在连接");
    EXPECT_FALSE(tasks.inTaskRows(tasks.row(key)));
}

TEST_F(TaskWindowFixture, MessagesAreRoutedByNumberAndOthersGetDefaultHandling) {
    MainWindowMessage logout(kLogoutMessage, 55);
    EXPECT_TRUE(QCoreApplication::sendEvent(&form, &logout));
    for (const int number : {kStartTaskMessage + 1, kLogoutMessage + 100}) {
        MainWindowMessage other(number, 56);  // not ours: the default handling, no start, no log-out
        QCoreApplication::sendEvent(&form, &other);
    }
    MainWindowMessage start(kStartTaskMessage, 987654321);  // a task that does not exist
    EXPECT_TRUE(QCoreApplication::sendEvent(&form, &start));
    ASSERT_TRUE(processEventsUntil([&] { return logoutCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{55});
    EXPECT_EQ(sdk.loginCount.load(), 0);
}

// A first start has no DVR in its host list: 新建任务 leads to the host list with a line saying
// why, instead of a dialog that can only fail.
TEST_F(TaskWindowFixture, NewTaskWithAnEmptyHostListOpensTheHostList) {
    test::TempFolder folder;
    HostListWindow hosts;
    hosts.setHostFile(folder.path() + "/IPAddress.dat");
    NewTaskDialog dialog(form.session(), LoginAccount{}, prompt);
    form.attachWindows(&dialog, nullptr, &hosts);
    form.newTaskTriggered();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_NE(prompt.messages[0].find("主机管理"), std::string::npos) << prompt.messages[0];
    EXPECT_TRUE(hosts.isVisible());
    EXPECT_FALSE(dialog.isVisible());
    hosts.hide();
    form.attachWindows(nullptr, nullptr, nullptr);
}

// A task made from a listing that lacked channels 2 and 3 gets every listed file, and still
// does not end as a plain "下载完成": its row says the listing was incomplete, its tool tip which
// channels, and its bar is amber.
TEST_F(TaskWindowFixture, ATaskFromAnIncompleteListingNeverEndsAsPlainlyDone) {
    const auto job = test::makeJob({10});
    job->unlistedChannels = {2, 3};
    const TaskKey key = tasks.add(job);
    form.postStartTask(key);
    ASSERT_TRUE(processEventsUntil([&] { return tasks.cell(key, TaskCell::State) == "正在下载"; }));
    EXPECT_NE(form.taskToolTip(form.taskList().indexOfRow(tasks.row(key))).indexOf(QString::fromUtf8("通道 2, 3")), -1);
    tasks.endOfFile(key);
    ASSERT_TRUE(processEventsUntil([&] { return tasks.cell(key, TaskCell::State) == "下载完成"; }));
    form.taskList().flushChanges();
    const int row = form.taskList().indexOfRow(tasks.row(key));
    const QModelIndex state = form.taskList().index(row, cellIndex(TaskCell::State));
    EXPECT_EQ(static_cast<TaskListDelegate*>(form.taskView().itemDelegate())->shownText(state), QString::fromUtf8("列表不全"));
    EXPECT_EQ(TaskListDelegate::rowLook(state), TaskRowLook::FinishedWithFailures);
    EXPECT_NE(form.taskToolTip(row).indexOf(QString::fromUtf8("这些录像不在这个任务中")), -1) << form.taskToolTip(row).toStdString();
    EXPECT_TRUE(taskEndedText(*form.session().progress(key)).startsWith(QString::fromUtf8("列表不完整")));
}

TEST_F(TaskWindowFixture, TimerTickShowsRateAndRemainingTime) {
    const TaskKey key = tasks.add(test::makeJob({100000}));
    form.postStartTask(key);
    ASSERT_TRUE(processEventsUntil([&] { return tasks.cell(key, TaskCell::State) == "正在下载"; }));
    tasks.report(key, 100000, 4500);
    form.progressTimerTick();
    ASSERT_TRUE(processEventsUntil([&] { return shown(key, TaskCell::Rate) == "12000 kbps"; }));
    EXPECT_EQ(shown(key, TaskCell::RemainingTime), QString::fromUtf8("1分4秒"));
}

// A 5 MB file at 300 KB/s, a report a second: the bar moves with every report, and so does the
// time left in the status bar, while the cell keeps the share of files started.
// Two tasks side by side, each at its own DVR's pace: the list is done when the slower one is,
// not when their bytes summed would be at their rates summed.
TEST_F(TaskWindowFixture, TheStatusBarsTimeLeftIsTheLongestOfTheTasks) {
    const TaskKey fast = tasks.add(test::makeJob({10000}));
    const TaskKey slow = tasks.add(test::makeJob({10000}));
    for (const TaskKey key : {fast, slow}) DownloadSessionProbe(form.session()).runner().startTask(key);
    tasks.report(fast, 10000, 4000);  // 6000 KB to come
    tasks.report(slow, 10000, 1000);  // 9000 KB to come
    {
        DownloadSessionProbe probe(form.session());
        std::lock_guard lock(probe.lock());
        probe.tasks().find(fast)->setRate(6000 * 8);  // 1 s left
        probe.tasks().find(slow)->setRate(100 * 8);   // 90 s left
    }
    form.updateStatusBar();
    EXPECT_TRUE(form.taskSummary().text().endsWith(QString::fromUtf8("剩余 1分30秒"))) << form.taskSummary().text().toStdString();
}

TEST_F(TaskWindowFixture, TheBarAndTheStatusBarMoveWithTheBytesOfTheFileInFlight) {
    const TaskKey key = tasks.add(test::makeJob({2048, 5120}));
    DownloadSessionProbe(form.session()).runner().startTask(key);
    tasks.report(key, 2048, kFileEnded);
    form.session().waitForWorkers();
    ASSERT_EQ(tasks.cell(key, TaskCell::Progress), "50%");
    {
        DownloadSessionProbe probe(form.session());
        std::lock_guard lock(probe.lock());
        probe.tasks().find(key)->setRate(300 * 8);  // the monitor's figure, 300 KB/s
    }
    const QModelIndex bar = form.taskList().index(form.taskList().indexOfRow(tasks.row(key)), cellIndex(TaskCell::Progress));
    int lastPercent = -1;
    QString lastSummary;
    for (std::int32_t receivedKb = 300; receivedKb < 5120; receivedKb += 300) {
        tasks.report(key, 5120, receivedKb);
        form.taskList().flushChanges();
        form.updateStatusBar();
        const auto percent = TaskListDelegate::progressPercent(bar);
        ASSERT_TRUE(percent.has_value());
        EXPECT_GT(*percent, lastPercent) << receivedKb << " KB";
        EXPECT_NE(form.taskSummary().text(), lastSummary) << receivedKb << " KB";
        lastPercent = *percent;
        lastSummary = form.taskSummary().text();
    }
    // 2048 KB ended and 5100 of 5120 KB in: the bar is at 99%, the cell still says 50%.
    EXPECT_EQ(lastPercent, 99);
    EXPECT_EQ(tasks.cell(key, TaskCell::Progress), "50%");
}

TEST(TaskListModelRepaints, ABurstOfWritesFromManyThreadsGivesOneRepaint) {
    TaskListModel model;
    std::vector<TaskRow*> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(&model.appendRow());
    int repaints = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++repaints; });
    // Queued calls reaching the UI thread: a burst must cost one, not one per write.
    struct QueuedCallCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MetaCall) ++count;
            return false;
        }
    } queuedCalls;
    QCoreApplication::instance()->installEventFilter(&queuedCalls);

    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) rows[(t * 5 + i) % rows.size()]->setCellText(TaskCell::Rate, std::to_string(i));
        });
    }
    for (auto& writer : writers) writer.join();
    ASSERT_TRUE(processEventsUntil([&] { return repaints > 0; }));
    QThread::msleep(2 * TaskListModel::kFlushIntervalMs);
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&queuedCalls);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(queuedCalls.count, 1);
    // Row 0's last writes: each thread's final visit to it.
    const QString last = model.data(model.index(0, cellIndex(TaskCell::Rate)), Qt::DisplayRole).toString();
    EXPECT_TRUE(QStringList({"4980", "4995", "4990", "4985"}).contains(last)) << last.toStdString();
}

}  // namespace

// ---- Task list actions: delete and file status ----

#include <QTreeWidget>

#include "app/FileStatusWindow.h"
#include "app/HostListWindow.h"

namespace {

struct TaskActionsWindowFixture : TaskWindowFixture {
    FileStatusWindow form2;
    TaskActionsWindowFixture() { form.attachWindows(nullptr, &form2, nullptr); }

    TaskKey downloadingTask(std::shared_ptr<FileInfo> job) {
        const TaskKey key = tasks.add(std::move(job));
        DownloadSessionProbe(form.session()).runner().startTask(key);
        return key;
    }
    void focus(TaskKey key) {
        form.taskView().setCurrentIndex(form.taskList().index(form.taskList().indexOfRow(tasks.row(key)), 0));
    }
    std::vector<std::pair<QString, QString>> statusRows() {
        std::vector<std::pair<QString, QString>> rows;
        QTreeWidget& list = form2.fileList();
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            rows.emplace_back(list.topLevelItem(i)->data(0, FileStatusWindow::kPathRole).toString(),
                              list.topLevelItem(i)->text(1));
        return rows;
    }
};

// Closing the window stops every download: with tasks running the user is asked first, and
// only the tasks still running are counted.
TEST_F(TaskActionsWindowFixture, ClosingWithRunningTasksAsksFirst) {
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(prompt.confirmations.empty());

    form.show();
    const TaskKey finishing = downloadingTask(test::makeJob({10}));
    downloadingTask(test::makeJob({20}));
    prompt.confirmAnswer = false;
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(prompt.confirmations, std::vector<std::string>{"消息: 2个任务正在下载，退出后停止下载。"});

    tasks.report(finishing, 10, kFileEnded);
    ASSERT_EQ(tasks.cell(finishing, TaskCell::State), "下载完成");
    prompt.confirmAnswer = true;
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(prompt.confirmations.back(), "消息: 1个任务正在下载，退出后停止下载。");
}

TEST_F(TaskActionsWindowFixture, TheDeleteKeyDeletesTheFocusedTaskAfterAsking) {
    const TaskKey key = downloadingTask(test::makeJob({10}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    focus(key);
    form.taskView().setFocus();
    QTest::keyClick(&form.taskView(), Qt::Key_Delete);
    // The question names the task: its DVR and channel (and its folder, which this job has none of).
    EXPECT_EQ(prompt.confirmations, std::vector<std::string>{"消息: 是否删除下载\n127.0.0.2:9901，通道 全"});
    EXPECT_EQ(form.taskList().rowCount(), 0);
}

// The host list and the file status window are plain windows: Esc closes them as it closes a
// dialog (the host list saves its file then, as with its close button); other keys do not.
TEST_F(TaskActionsWindowFixture, EscClosesTheFileStatusWindowAndTheHostList) {
    test::TempFolder folder;
    HostListWindow hostList;
    hostList.setHostFile(folder.path() + "/IPAddress.dat");
    for (QWidget* window : std::initializer_list<QWidget*>{&form2, &hostList}) {
        SCOPED_TRACE(window->metaObject()->className());
        window->show();
        QTest::keyClick(window, Qt::Key_A);
        QTest::keyClick(window, Qt::Key_Escape, Qt::ShiftModifier);
        EXPECT_TRUE(window->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/IPAddress.dat"));
}

TEST_F(TaskActionsWindowFixture, WithoutAFocusedRowDoubleClickDoesNothingAndDeleteOnlyAsks) {
    downloadingTask(test::makeJob({10}));
    form.taskView().setCurrentIndex({});
    form.showFileStatus();
    EXPECT_FALSE(form2.isVisible());
    form.deleteTaskTriggered();
    EXPECT_EQ(prompt.confirmations, std::vector<std::string>{"消息: 是否删除下载"});
    EXPECT_EQ(form.taskList().rowCount(), 1);
    EXPECT_TRUE(sdk.stops.empty());
}

// The window lists the selected files and follows its task while it is open: the file in
// flight with its percentage, then each file's state as it ends.
TEST_F(TaskActionsWindowFixture, FileStatusListsTheSelectedFilesAndFollowsTheTask) {
    const auto job = test::makeJob({10, 20, 30, 40}, {1, 0, 0, 1});
    const TaskKey key = downloadingTask(job);
    tasks.report(key, 10, kFileEnded);
    tasks.report(key, 40, 10);  // a quarter of the second selected file
    focus(key);
    form.showFileStatusTriggered();
    EXPECT_TRUE(form2.isVisible());
    EXPECT_EQ(statusRows(), (std::vector<std::pair<QString, QString>>{
                                {QString::fromStdString(job->names[0]), QString::fromUtf8("已经下载")},
                                {QString::fromStdString(job->names[3]), QString::fromUtf8("正在下载 25%")}}));
    tasks.report(key, 40, kFileEnded);
    form.taskList().flushChanges();
    QCoreApplication::processEvents();  // the list's change reaches the window, without reopening it
    EXPECT_EQ(statusRows().size(), 2u);
    EXPECT_EQ(statusRows()[1].second, QString::fromUtf8("已经下载"));

    const TaskKey none = downloadingTask(test::makeJob({10, 20}, {0, 0}));
    focus(none);
    form.showFileStatus();
    EXPECT_TRUE(form2.isVisible());
    EXPECT_TRUE(statusRows().empty());
}

// A cut file shows as "不完整"; the popup then offers to fetch the failed files again, which
// logs in anew and moves the file to the downloaded count once it arrives.
TEST_F(TaskActionsWindowFixture, ACutFileShowsIncompleteAndIsFetchedAgainFromThePopup) {
    TransferPolicy policy = test::classicPolicy();
    policy.checkComplete = true;
    form.session().setTransferPolicy(policy);
    test::TempFolder folder;
    const auto job = test::makeJob({2}, {}, folder.path() + "/");
    const TaskKey key = downloadingTask(job);
    std::ofstream(partPathOf(job->names[0]), std::ios::binary) << std::string(1024, 'x');
    tasks.report(key, 2, 1);  // half of it, then the connection drops
    tasks.endOfFile(key);
    ASSERT_EQ(tasks.cell(key, TaskCell::State), "下载完成");
    focus(key);
    form.showFileStatusTriggered();
    EXPECT_EQ(statusRows().at(0).second, QString::fromUtf8("不完整"));
    // Why, in the interface's words with the figures.
    EXPECT_EQ(form2.fileList().topLevelItem(0)->text(2), QString::fromUtf8("传输中断：已收到 1.0 KB / 2.0 KB"));

    form.popupMenuAboutToShow();
    QAction* retry = form.popupMenu().findChild<QAction*>("retryFailedFiles");
    if (!retry)
        for (QAction* item : form.popupMenu().actions())
            if (item->objectName() == "retryFailedFiles") retry = item;
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isEnabled());
    retry->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return tasks.cell(key, TaskCell::State) == "正在下载"; }));
    // The request starts the .part afresh: the library's bytes come after it, never before.
    form.session().waitForWorkers();
    std::ofstream(partPathOf(job->names[0]), std::ios::binary) << std::string(2048, 'x');
    tasks.report(key, 2, 1);
    form.taskList().flushChanges();
    QCoreApplication::processEvents();
    // The window follows the retry: the file is in flight again, its old reason gone.
    EXPECT_EQ(statusRows().at(0).second, QString::fromUtf8("正在下载 50%"));
    EXPECT_EQ(form2.fileList().topLevelItem(0)->text(2), QString());
    tasks.report(key, 2, 2);
    tasks.endOfFile(key);
    EXPECT_EQ(tasks.cell(key, TaskCell::State), "下载完成");
    EXPECT_EQ(tasks.cell(key, TaskCell::DoneCount), "1");
    EXPECT_EQ(tasks.cell(key, TaskCell::FailedCount), "0");
}

// A task that could not connect says why in its tool tip, by the library's table where it
// has one and by the code alone where it has not, and 重新连接 logs in again: once the account
// is right, the task downloads.
TEST_F(TaskActionsWindowFixture, ATaskThatCouldNotConnectSaysWhyAndConnectsAgainFromThePopup) {
    const LoginErrorTable vendorTable;  // a library whose codes we do not know
    struct Case {
        const LoginErrorTable* table;
        std::int32_t code;
        const char* reason;
    };
    for (const Case& c : {Case{&standInLoginErrors(), login_error::kWrongAccount, "用户名或密码错误"},
                          Case{&standInLoginErrors(), login_error::kConnectFailed, "无法连接到这个地址和端口"},
                          Case{&vendorTable, login_error::kWrongAccount, "登录失败（错误代码 2）"}}) {
        SCOPED_TRACE(c.reason);
        sdk.loginErrorTable = c.table;
        sdk.loginErrorCode = c.code;
        sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{0}; };
        const TaskKey key = tasks.add(test::makeJob({10}));
        form.postStartTask(key);
        ASSERT_TRUE(processEventsUntil([&] { return tasks.cell(key, TaskCell::State) == "连接失败"; }));
        const int row = form.taskList().indexOfRow(tasks.row(key));
        EXPECT_TRUE(form.taskToolTip(row).contains(QString::fromUtf8(c.reason))) << form.taskToolTip(row).toStdString();

        focus(key);
        form.popupMenuAboutToShow();
        QAction* reconnect = nullptr;
        for (QAction* item : form.popupMenu().actions())
            if (item->objectName() == "reconnect") reconnect = item;
        ASSERT_NE(reconnect, nullptr);
        ASSERT_TRUE(reconnect->isEnabled());
        sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{5}; };
        reconnect->trigger();
        ASSERT_TRUE(processEventsUntil([&] { return tasks.cell(key, TaskCell::State) == "正在下载"; }));
        EXPECT_FALSE(form.taskToolTip(row).contains(QString::fromUtf8(c.reason)));
        form.popupMenuAboutToShow();
        EXPECT_FALSE(reconnect->isEnabled());
    }
}

TEST_F(TaskActionsWindowFixture, CancelLeavesEverythingAndOkDeletesTheFocusedTask) {
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{88}; };
    const TaskKey key = downloadingTask(test::makeJob({10, 20}));
    const TaskKey other = downloadingTask(test::makeJob({10}));
    TaskRow* row = &tasks.row(key);
    focus(key);

    prompt.confirmAnswer = false;
    form.deleteTaskTriggered();
    form.session().waitForWorkers();
    EXPECT_EQ(form.taskList().rowCount(), 2);
    EXPECT_TRUE(tasks.inTaskRows(*row));
    EXPECT_TRUE(sdk.stops.empty());
    EXPECT_TRUE(sdk.logouts.empty());

    prompt.confirmAnswer = true;
    const SdkHandle download = tasks.snapshot(key).downloadHandle;
    form.deleteTaskTriggered();
    form.session().waitForWorkers();  // the stop and the log-out run on a worker
    EXPECT_EQ(sdk.stops, std::vector<SdkHandle>{download});
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{88});
    EXPECT_EQ(form.taskList().rowCount(), 1);
    EXPECT_EQ(form.taskList().rowAt(0), &tasks.row(other));
    EXPECT_FALSE(tasks.inTaskRows(*row));
    EXPECT_EQ(prompt.confirmations.size(), 2u);
}

}  // namespace
