/*
 * A task added to the registry, with its row and a DVR address, is found again by its key,
 * starting with no login handle, file index 0 and nothing pending, and is gone once removed.
 * taskKeyOfRow gives no key for a row that has no task, whatever text its identity cell carries.
 */
#include <gtest/gtest.h>

#include "engine/PlainTaskList.h"
#include "engine/TaskRegistry.h"

using namespace dvr;

TEST(TaskRegistry, KeysFindTasksUntilTheyAreRemoved) {
    PlainTaskList list;
    TaskRow& row = list.appendRow();
    auto job = std::make_shared<FileInfo>();
    TaskRegistry registry;
    const TaskKey key = registry.add(std::make_unique<DownloadTask>(job, &row, DvrAddress{"127.0.0.2", 9901}));
    row.setCellText(TaskCell::Identity, taskKeyText(key));

    ASSERT_EQ(taskKeyOfRow(row), key);
    DownloadTask* task = registry.find(key);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->job, job);
    EXPECT_EQ(task->row, &row);
    EXPECT_EQ(task->loginHandle, 0);
    EXPECT_EQ(task->fileIndex, 0);
    EXPECT_EQ(task->pendingSize, 0);

    registry.remove(key);
    EXPECT_EQ(registry.find(key), nullptr);
}

// A row's task is found by the key kept with the row, never by the text in its identity cell.
TEST(TaskRegistry, RowsWithoutATaskGiveNoneWhateverTheirIdentityCellSays) {
    PlainTaskRow row;
    for (const char* text : {"", "0", "12a", "7"}) {
        row.setCellText(TaskCell::Identity, text);
        // Even "7" gives no key, since this bare row was never added to any registry.
        EXPECT_FALSE(taskKeyOfRow(row).has_value()) << text;
    }
}
