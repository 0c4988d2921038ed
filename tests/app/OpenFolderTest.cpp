/*
 * Tests that opening a task's output folder works from the task list's popup menu and from a
 * double click in the file-status list. Both paths go through a FolderOpener, here one that only
 * records what it is asked to open. The fixture builds a main window over a fake SDK and hangs the
 * folder action on it, and addTask starts a two-file download task so the list gets a row whose
 * folder can be found. The tests emit the popup's aboutToShow before reading whether the item is
 * enabled.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>
#include <vector>

#include "app/FolderOpener.h"
#include "app/MainWindow.h"
#include "app/FileStatusWindow.h"
#include "app/TaskFolderAction.h"
#include "query/TaskCreation.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/RecordingPrompt.h"

using namespace dvr;

namespace {

// An absolute path on every system: "/srv/rec/..." on Linux, "C:/srv/rec/..." on Windows.
QString underRoot(const char* relative) { return QDir::rootPath() + QString::fromUtf8(relative); }

// Keeps each (folder, file) request, so the tests read back what would have been opened and
// nothing is opened.
struct RecordingOpener final : FolderOpener {
    void openFolder(const QString& folder, const QString& file) override { opened.push_back({folder, file}); }
    std::vector<std::pair<QString, QString>> opened;
};

struct OpenFolderFixture : ::testing::Test {
    test::FakeSdk sdk;
    test::RecordingPrompt prompt;
    RecordingOpener opener;
    // Members are built in declaration order: form needs sdk and prompt from above it, and
    // openFolder needs form and opener, so moving these lines would hand over objects not yet
    // built.
    MainWindow form{sdk, prompt};
    TaskFolderAction openFolder{form, opener};

    // A task whose two files go to srv/rec/192_168_0_22/ under the root.
    void addTask() {
        // names, infos, done and selected run in parallel, one entry per file, and count follows
        // their length; both files are selected, hence selectedCount 2.
        auto job = std::make_shared<FileInfo>();
        for (const char* name : {"srv/rec/192_168_0_22/Door2008年6月2日9时5分0秒.mpg",
                                 "srv/rec/192_168_0_22/Yard2008年6月2日9时5分0秒.mpg"}) {
            job->names.push_back(underRoot(name).toStdString());
            job->infos.push_back(std::make_unique<RecordFileInfo>());
            job->done.push_back(0);
            job->selected.push_back(1);
            ++job->count;
        }
        job->selectedCount = 2;
        // The base given here is srv/rec/, yet the tests expect the folder that holds the files,
        // srv/rec/192_168_0_22.
        startDownloadTask(form.session(), job, {{"192.168.0.22", 9901}, "全", underRoot("srv/rec/").toStdString()});
    }
};

}  // namespace

TEST_F(OpenFolderFixture, PopupItemOpensTheFocusedTasksFolder) {
    ASSERT_EQ(openFolder.action().text(), QString::fromUtf8("打开目录"));
    ASSERT_TRUE(form.popupMenu().actions().contains(&openFolder.action()));

    // With no task row, the item is disabled and a direct call opens nothing either.
    emit form.popupMenu().aboutToShow();
    EXPECT_FALSE(openFolder.action().isEnabled());
    openFolder.openFocusedTaskFolder();
    EXPECT_TRUE(opener.opened.empty());

    addTask();
    // Focuses the first row, which the action takes as the task to act on.
    form.taskView().setCurrentIndex(form.taskList().index(0, 0));
    emit form.popupMenu().aboutToShow();
    EXPECT_TRUE(openFolder.action().isEnabled());
    openFolder.action().trigger();
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].first, underRoot("srv/rec/192_168_0_22"));
    // An empty file part asks for the folder alone, with no file selected.
    EXPECT_TRUE(opener.opened[0].second.isEmpty());
}

TEST_F(OpenFolderFixture, ARowWhoseTaskIsGoneOpensNothing) {
    // A row with no task gives outputFolder no folder, so nothing is opened.
    TaskRow& row = form.taskList().appendRow();  // no task behind it
    form.taskView().setCurrentIndex(form.taskList().index(0, 0));
    EXPECT_EQ(TaskFolderAction::outputFolder(form.session(), row), std::nullopt);
    openFolder.openFocusedTaskFolder();
    EXPECT_TRUE(opener.opened.empty());
}

TEST(FileStatusWindow, DoubleClickOnAFileOpensItsFolderWithTheFileSelected) {
    RecordingOpener opener;
    FileStatusWindow form2;
    form2.setFolderOpener(opener);
    form2.showLines({{underRoot("srv/rec/192_168_0_22/Door.mpg"), QString::fromUtf8("已经下载"), {}}});
    // The opener gets both the file's folder and the file itself, so the file is shown selected.
    emit form2.fileList().itemDoubleClicked(form2.fileList().topLevelItem(0), 1);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].first, underRoot("srv/rec/192_168_0_22"));
    EXPECT_EQ(opener.opened[0].second, underRoot("srv/rec/192_168_0_22/Door.mpg"));
}
