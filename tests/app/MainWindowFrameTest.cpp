// The main window's frame around the list: the help menu, the status bar, the stretching last
// column, "清除已完成", and the file status window's long names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "app/AboutText.h"
#include "app/DesktopFolderOpener.h"
#include "app/FileStatusWindow.h"
#include "app/MainWindow.h"
#include "tests/support/DownloadSessionProbe.h"
#include "app/TaskListSummary.h"
#include "engine/RecordingFiles.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

// Each test gets a main window over a fake SDK, a TaskTable that adds and drives tasks in that
// window's session, and a temporary folder for downloads. Members are constructed in declaration
// order, so form exists before tasks binds to its session.
struct FrameFixture : ::testing::Test {
    test::FakeSdk sdk;
    test::RecordingPrompt prompt;
    MainWindow form{sdk, prompt};
    test::TaskTable tasks{form.session()};
    test::TempFolder folder;

    FrameFixture() {
        TransferPolicy policy = test::classicPolicy();
        policy.checkComplete = true;  // a file is done only when its bytes are all there
        form.session().setTransferPolicy(policy);
    }
    // A task of one 2 KB file in its own folder, downloading.
    TaskKey downloadingTask(const std::string& name) {
        // Each task gets its own folder, so its files and its folder line can be told apart.
        const std::string directory = folder.path() + "/" + name + "/";
        std::filesystem::create_directories(directory);
        const TaskKey key = tasks.add(test::makeJob({2}, {}, directory));
        form.session().startTaskOnCallingThread(key);
        return key;
    }
    // The task's file `file` ends with `bytes` of its 2048 on disk: all of them is done, fewer is cut.
    void endFile(TaskKey key, std::size_t bytes, std::size_t file = 0) {
        const std::string name = tasks.snapshot(key).job->names[file];
        // Writes the part file with the given number of bytes, then reports whole KB received
        // against the 2 KB expected. For example, 2048 bytes reports 2 of 2 and completes, while
        // 1024 reports 1 of 2 and, with checkComplete set, counts as cut.
        std::ofstream(partPathOf(name), std::ios::binary) << std::string(bytes, 'x');
        tasks.report(key, 2, static_cast<std::int32_t>(bytes / 1024));
        tasks.endOfFile(key);
    }
    QString folderOf(TaskKey key) {
        return QDir::toNativeSeparators(
            QFileInfo(QString::fromStdString(tasks.snapshot(key).job->names[0])).absolutePath());
    }
    void focus(TaskKey key) {
        // Makes the task's row current in the view at column 0.
        form.taskView().setCurrentIndex(form.taskList().index(form.taskList().indexOfRow(tasks.row(key)), 0));
    }
};

}  // namespace

TEST_F(FrameFixture, HelpMenuAboutNamesVersionLibraryAndSettingsFile) {
    const auto menus = form.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[1]->text(), QString::fromUtf8("帮助(&H)"));
    ASSERT_EQ(menus[1]->menu()->actions().size(), 1);
    QAction* about = menus[1]->menu()->actions().at(0);
    EXPECT_EQ(about->text(), QString::fromUtf8("关于"));

    form.setAboutDetails("/opt/dvr/libdvrsdk.so", "/home/user/.config/dvrfetch/dvrfetch.ini");
    // The about box is modal and would block trigger(). This zero-delay timer fires once that
    // box's event loop runs and closes whatever modal widget is active.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    about->trigger();
    const QString text = form.lastAboutText();
    EXPECT_TRUE(text.contains(QCoreApplication::applicationVersion())) << text.toStdString();
    // A non-empty version is what makes the contains() check above meaningful.
    EXPECT_FALSE(QCoreApplication::applicationVersion().isEmpty());
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators("/opt/dvr/libdvrsdk.so"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators("/home/user/.config/dvrfetch/dvrfetch.ini")));
}

// The program's icon comes drawn at every size the desktop asks for, and the window and the
// about box show it rather than the desktop's blank one.
TEST_F(FrameFixture, TheWindowAndTheAboutBoxShowTheProgramsIcon) {
    const QIcon programIcon = QApplication::windowIcon();
    const QList<QSize> drawn = programIcon.availableSizes();
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(drawn.contains(QSize(size, size))) << size;
    // Equal cache keys mean the window uses the application's own icon.
    EXPECT_EQ(form.windowIcon().cacheKey(), programIcon.cacheKey());

    QImage shownInBox;
    QTimer::singleShot(0, [&shownInBox] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownInBox = box->iconPixmap().toImage();
            box->close();
        }
    });
    form.menuBar()->actions().at(1)->menu()->actions().at(0)->trigger();
    ASSERT_FALSE(shownInBox.isNull());
    const QImage drawnAtThatSize = programIcon.pixmap(shownInBox.size()).toImage();
    // Both images are converted to ARGB32 before comparing, so only their pixels decide, not the
    // pixmaps' formats.
    EXPECT_EQ(shownInBox.convertToFormat(QImage::Format_ARGB32), drawnAtThatSize.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(FrameFixture, TheLastColumnStretchesToTheWindowsEdge) {
    form.show();
    QHeaderView* header = form.taskView().header();
    EXPECT_TRUE(header->stretchLastSection());
    // Taken through logicalIndex of the last visual position, so the rightmost column is checked
    // even if columns were moved.
    const int last = header->logicalIndex(header->count() - 1);
    // The column's right edge, its viewport position plus its size, must reach the viewport's
    // width exactly.
    EXPECT_EQ(header->sectionViewportPosition(last) + header->sectionSize(last), header->viewport()->width());
}

TEST_F(FrameFixture, StatusBarSumsTheRunningTasksAndNamesTheSelectedTasksFolder) {
    form.updateStatusBar();
    EXPECT_EQ(form.taskSummary().text(), "");  // nothing running, nothing to say

    const TaskKey first = downloadingTask("first");
    const TaskKey second = downloadingTask("second");
    const TaskKey finished = downloadingTask("finished");
    // This task is finished and must not be counted among the running ones below.
    endFile(finished, 2048);
    // The monitor's figures, written where the monitor writes them (the task's typed progress).
    const auto monitorSays = [this](TaskKey key, std::int32_t kbps, std::int32_t remainingKb) {
        // The probe exposes the session's task table and its lock. Writing rate and remaining KB
        // under that lock is how the monitor itself writes them.
        DownloadSessionProbe probe(form.session());
        std::lock_guard lock(probe.lock());
        probe.tasks().find(key)->setRate(kbps);
        probe.tasks().find(key)->noteFileProgress(0, 0, remainingKb);
    };
    monitorSays(first, 2000, 90000);
    monitorSays(second, 1000, 45000);
    form.updateStatusBar();
    // The list's KB to come at the list's rate: 135000 KB at 3000 kbit/s.
    EXPECT_EQ(form.taskSummary().text(), QString::fromUtf8("2个任务正在下载 · 3000 kbps · 剩余 6分0秒"));

    EXPECT_EQ(form.selectedTaskFolder().text(), "");
    focus(second);  // a new current row updates the bar by itself
    // Events are processed first, so the update caused by the current-row change has run before
    // the folder text is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.selectedTaskFolder().text(), folderOf(second));
}

TEST(TaskListSummaryText, SaysWhatRunsAndHowATaskEnded) {
    TaskListSummary summary;
    summary.running = 1;
    summary.totalKbps = 800;
    EXPECT_EQ(taskListSummaryText(summary), QString::fromUtf8("1个任务正在下载 · 800 kbps"));  // no time yet
    summary.secondsLeft = 59;
    EXPECT_EQ(taskListSummaryText(summary), QString::fromUtf8("1个任务正在下载 · 800 kbps · 剩余 59秒"));
    // SDK calls that never returned are said, with tasks running or not.
    summary.stuckLibraryCalls = 2;
    EXPECT_EQ(taskListSummaryText(summary), QString::fromUtf8("1个任务正在下载 · 800 kbps · 剩余 59秒 · 2个库调用没有返回"));
    summary.running = 0;
    // With nothing running, only the stuck calls are mentioned.
    EXPECT_EQ(taskListSummaryText(summary), QString::fromUtf8("2个库调用没有返回"));

    const auto task = [](TaskPhase phase, std::int32_t files, std::int32_t done, std::int32_t failed) {
        TaskProgress progress;
        progress.phase = phase;
        progress.fileCount = files;
        progress.done = done;
        progress.failed = failed;
        return progress;
    };
    // All files done reads as complete, some done as partly failed with the failed count, and none
    // done as failed. A connection failure is named on its own.
    const std::pair<TaskProgress, const char*> ended[] = {
        {task(TaskPhase::Finished, 6, 6, 0), "下载完成：6/6 个文件"},
        {task(TaskPhase::Finished, 6, 3, 3), "部分失败：3/6 个文件，失败 3"},
        {task(TaskPhase::Finished, 6, 0, 6), "下载失败：0/6 个文件，失败 6"},
        {task(TaskPhase::ConnectFailed, 6, 0, 0), "连接失败"},
    };
    for (const auto& [task, text] : ended) EXPECT_EQ(taskEndedText(task), QString::fromUtf8(text)) << text;
}

TEST_F(FrameFixture, ClearFinishedRemovesTasksThatGotEveryFileAndLeavesTheirFiles) {
    const TaskKey complete = downloadingTask("complete");
    const TaskKey partly = downloadingTask("partly");
    const TaskKey running = downloadingTask("running");
    endFile(complete, 2048);
    endFile(partly, 1024);  // cut: its file can still be fetched again
    ASSERT_EQ(tasks.cell(complete, TaskCell::State), "下载完成");
    ASSERT_EQ(tasks.cell(partly, TaskCell::FailedCount), "1");
    const std::string completeFile = tasks.snapshot(complete).job->names[0];

    QAction* clear = nullptr;
    // Found by object name, so the test does not depend on the menu's order.
    for (QAction* item : form.popupMenu().actions())
        if (item->objectName() == "clearFinished") clear = item;
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), QString::fromUtf8("清除已完成"));
    clear->trigger();

    // Only the task that got every file is removed. The cut task and the running one stay, and the
    // downloaded file stays on disk.
    EXPECT_FALSE(tasks.exists(complete));
    EXPECT_TRUE(tasks.exists(partly));
    EXPECT_TRUE(tasks.exists(running));
    EXPECT_EQ(form.taskList().rowCount(), 2);
    EXPECT_TRUE(std::filesystem::exists(completeFile));
}

TEST_F(FrameFixture, ARowsToolTipSaysWhyFilesFailedWhereTheyGoAndTheTimeTheySpan) {
    const std::string directory = folder.path() + "/tipped/";
    std::filesystem::create_directories(directory);
    auto job = test::makeJob({2, 2, 2}, {}, directory);
    job->outputFolder = directory;
    // Three hours of one morning, listed out of order.
    for (int hour : {0, 1, 2}) {
        // In file order the hours are 11, 10 and 9. The tool tip must therefore span the earliest
        // start to the latest end, 9:00 to 11:59, not the first file to the last.
        job->infos[static_cast<std::size_t>(hour)]->start = {2024, 5, 1, 11 - hour, 0, 0};
        job->infos[static_cast<std::size_t>(hour)]->end = {2024, 5, 1, 11 - hour, 59, 0};
    }
    const TaskKey key = tasks.add(job);
    form.session().startTaskOnCallingThread(key);
    const int row = form.taskList().indexOfRow(tasks.row(key));
    const QString folderLine = QString::fromUtf8("输出目录: ") + QDir::toNativeSeparators(QString::fromStdString(directory));
    // Running, nothing failed yet: only where and when.
    EXPECT_EQ(form.taskToolTip(row).toStdString(),
              (folderLine + QString::fromUtf8("\n录像时间: 2024年5月1日9时0分0秒 – 2024年5月1日11时59分0秒")).toStdString());

    endFile(key, 2048, 0);
    endFile(key, 1024, 1);  // cut
    endFile(key, 1024, 2);  // cut too
    // After one complete and two cut files, the tip gains a first line counting the failures and
    // their reason: 2 of 3, both cut.
    const QStringList lines = form.taskToolTip(row).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].toStdString(), "3个文件中2个失败: 传输中断 (2)");
    EXPECT_EQ(lines[1].toStdString(), folderLine.toStdString());
    EXPECT_EQ(form.taskToolTip(row + 1), "");  // no such row
}

TEST_F(FrameFixture, ATaskWhoseFileTheDiskFloorRefusedSaysSoOnceWhenItEnds) {
    form.setDiskFloorText("1.0 GB");
    // The first file fits; the second would cross the floor.
    form.session().setFileStartCheck([](const FileRecording& file) {
        // Only file1.mpg is refused at the floor; the other file starts normally.
        return file.savePath.ends_with("file1.mpg") ? FailureReason::DiskFloor : FailureReason::None;
    });
    const std::string directory = folder.path() + "/floor/";
    std::filesystem::create_directories(directory);
    const TaskKey key = tasks.add(test::makeJob({2, 2}, {}, directory));
    form.session().startTaskOnCallingThread(key);
    form.updateStatusBar();  // seen running
    endFile(key, 2048, 0);
    // Waits for the session's workers and then delivers their queued updates, so the task has
    // ended before the next status bar update.
    form.session().waitForWorkers();
    QCoreApplication::processEvents();
    ASSERT_EQ(tasks.cell(key, TaskCell::State), "下载完成");
    // Nothing is said when the task ends; the message comes from the status bar update.
    ASSERT_TRUE(prompt.messages.empty());

    form.updateStatusBar();
    form.updateStatusBar();
    // Two updates give a single message, so the end is reported only once.
    ASSERT_EQ(prompt.messages.size(), 1u);
    const std::string& message = prompt.messages[0];
    // rfind at position 0 checks that the message starts with the refused-file count, and the
    // floor text must appear in it as well.
    EXPECT_EQ(message.rfind("1个文件未下载：", 0), 0u) << message;
    EXPECT_NE(message.find("1.0 GB"), std::string::npos) << message;
}

// Every file refused at the floor takes milliseconds: the task starts and ends between two
// status bar updates and is never seen running, yet its end is told, once.
TEST_F(FrameFixture, ATaskThatEndsBeforeAnyUpdateSawItRunningIsStillToldOnce) {
    form.setDiskFloorText("1.0 GB");
    // Every file is refused, so the task ends without any status bar update having seen it
    // running.
    form.session().setFileStartCheck([](const FileRecording&) { return FailureReason::DiskFloor; });
    const std::string directory = folder.path() + "/floor/";
    std::filesystem::create_directories(directory);
    const TaskKey key = tasks.add(test::makeJob({2, 2, 2}, {}, directory));
    form.session().startTaskOnCallingThread(key);
    form.session().waitForWorkers();
    QCoreApplication::processEvents();
    ASSERT_EQ(tasks.cell(key, TaskCell::FailedCount), "3");

    form.updateStatusBar();
    form.updateStatusBar();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].rfind("3个文件未下载：", 0), 0u) << prompt.messages[0];
}

// At its default size the window shows every column: the file name without its folder (the
// folder in the tool tip), the state uncut, and the reason; the columns shrink with the window.
TEST(FileStatusWindowNames, NameStateAndReasonFitTheDefaultSizeWithTheFolderInTheToolTip) {
    FileStatusWindow window;
    window.show();
    const QString folder = QStringLiteral("/srv/recordings/a-rather-long-folder-name/192_168_0_22_9902/");
    const QString longState = QStringLiteral("Downloading again after the connection was lost 54%");
    window.showLines({{folder + QString::fromUtf8("1通道_2008年6月2日1时5分0秒.mpg"), longState,
                       QString::fromUtf8("传输中断：已收到 1.2 MB / 5.0 MB")}});
    QCoreApplication::processEvents();
    QTreeWidget& list = window.fileList();
    const QTreeWidgetItem& item = *list.topLevelItem(0);
    // The name column shows the file name without its folder, and the tool tip carries the folder
    // with native separators.
    EXPECT_EQ(item.text(0), QString::fromUtf8("1通道_2008年6月2日1时5分0秒.mpg"));
    EXPECT_TRUE(item.toolTip(0).contains(QDir::toNativeSeparators(folder))) << item.toolTip(0).toStdString();
    EXPECT_GE(list.columnWidth(1), list.fontMetrics().horizontalAdvance(longState));
    const auto allColumnsFit = [&list] {
        // All three column widths together must fit inside the viewport, and the name and reason
        // columns must each keep more than 40 pixels.
        const int width = list.columnWidth(0) + list.columnWidth(1) + list.columnWidth(2);
        return width <= list.viewport()->width() && list.columnWidth(0) > 40 && list.columnWidth(2) > 40;
    };
    window.showLines({{folder + QStringLiteral("a.mpg"), QString::fromUtf8("未下载"), QString::fromUtf8("录像机没有应答")}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(allColumnsFit()) << list.columnWidth(0) << " " << list.columnWidth(1) << " " << list.columnWidth(2)
                                 << " of " << list.viewport()->width();
    // Narrowing the window by 120 pixels must shrink the columns along with it.
    window.resize(window.width() - 120, window.height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(allColumnsFit());
}

TEST(DesktopFolderOpenerFailure, AFolderNothingOpensIsReported) {
    test::RecordingPrompt prompt;
    // One opener succeeds and one fails. Messages accumulate in the shared prompt, so its count
    // after each pass is 0, then 1.
    for (const bool opens : {true, false}) {
        QUrl asked;
        // The opener is given the desktop call as a function, so the test records the URL and
        // decides the result.
        DesktopFolderOpener opener(prompt, [&](const QUrl& url) {
            asked = url;
            return opens;
        });
        opener.openFolder("/srv/rec/192_168_0_22");
        // The folder is handed over as a local-file URL.
        EXPECT_EQ(asked, QUrl::fromLocalFile("/srv/rec/192_168_0_22"));
        EXPECT_EQ(prompt.messages.size(), opens ? 0u : 1u);
    }
    ASSERT_EQ(prompt.messages.size(), 1u);
    // The single message names the folder in native form and carries the 无法打开目录 text.
    EXPECT_NE(prompt.messages[0].find(QDir::toNativeSeparators("/srv/rec/192_168_0_22").toStdString()), std::string::npos);
    EXPECT_NE(prompt.messages[0].find("无法打开目录"), std::string::npos);
}
