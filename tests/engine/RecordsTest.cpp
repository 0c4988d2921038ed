#include <gtest/gtest.h>

#include "engine/CellNumbers.h"
#include "engine/PlainTaskList.h"
#include "engine/TaskRegistry.h"

using namespace dvr;

TEST(CellNumbers, StrictConversionAcceptsOnlyWholeDecimalIntegers) {
    struct Case {
        const char* text;
        bool valid;
        std::int32_t value;
    };
    const Case cases[] = {
        {"9901", true, 9901},        {"-3", true, -3},           {"+7", true, 7},
        {" 12 ", true, 12},          {"0", true, 0},             {"2147483647", true, 2147483647},
        {"99o1", false, 0},          {"", false, 0},             {"  ", false, 0},
        {"12.5", false, 0},          {"2147483648", false, 0},   {"0x10", false, 0},
        {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        if (c.valid) {
            EXPECT_EQ(strictToInt(c.text), c.value) << c.text;
            EXPECT_EQ(toIntOr(c.text, 9901), c.value) << c.text;
        } else {
            EXPECT_THROW(strictToInt(c.text), ConversionError) << c.text;
            EXPECT_EQ(toIntOr(c.text, 9901), 9901) << c.text;
        }
    }
}

TEST(CellNumbers, ConversionErrorQuotesTheText) {
    try {
        strictToInt("99o1");
        FAIL();
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "'99o1' is not a valid integer value");
    }
}

TEST(TaskRegistry, KeysFindTasksUntilTheyAreRemoved) {
    PlainTaskList list;
    TaskRow& row = list.appendRow();
    auto job = std::make_shared<FileInfo>();
    const TaskKey key = TaskRegistry::instance().add(std::make_unique<TDownThread>(job, &row));
    row.setCellText(TaskCell::Identity, taskKeyText(key));

    std::lock_guard lock(TaskLock);
    ASSERT_EQ(taskKeyOfRow(row), key);
    TDownThread* task = TaskRegistry::instance().find(key);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->job, job);
    EXPECT_EQ(task->row, &row);
    EXPECT_EQ(task->loginHandle, 0);
    EXPECT_EQ(task->fileIndex, 0);
    EXPECT_EQ(task->pendingSize, 0);

    TaskRegistry::instance().remove(key);
    EXPECT_EQ(TaskRegistry::instance().find(key), nullptr);
}

TEST(TaskRegistry, RowsWithoutAKeyGiveNone) {
    PlainTaskRow row;
    for (const char* text : {"", "0", "12a", "-4"}) {
        row.setCellText(TaskCell::Identity, text);
        EXPECT_FALSE(taskKeyOfRow(row).has_value()) << text;
    }
}
