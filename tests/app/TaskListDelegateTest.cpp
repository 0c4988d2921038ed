#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTreeView>

#include <optional>

#include "app/TaskListDelegate.h"
#include "app/TaskListModel.h"

using namespace dvr;

namespace {

struct TaskListDelegateFixture : ::testing::Test {
    TaskListModel model;
    QTreeView view;
    TaskListDelegate* delegate = new TaskListDelegate(&view);
    TaskRow& row = model.appendRow();

    void SetUp() override {
        view.setModel(&model);
        view.setItemDelegate(delegate);
    }

    QModelIndex cell(TaskCell which) { return model.index(0, cellIndex(which)); }

    // The progress cell painted into a 200 × 20 picture, as the view would paint it.
    QImage paintProgress(const std::string& text) {
        row.setCellText(TaskCell::Progress, text);
        model.flushChanges();
        QImage picture(200, 20, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = picture.rect();
        option.widget = &view;
        delegate->paint(&painter, option, cell(TaskCell::Progress));
        return picture;
    }
};

}  // namespace

TEST_F(TaskListDelegateFixture, PaintsTheProgressAsABarAndLeavesTheCellTextAsStored) {
    const QImage empty = paintProgress("0%");
    const QImage threeQuarters = paintProgress("75%");
    EXPECT_EQ(model.data(cell(TaskCell::Progress), Qt::DisplayRole).toString(), "75%");
    EXPECT_EQ(row.cellText(TaskCell::Progress), "75%");
    EXPECT_EQ(delegate->shownText(cell(TaskCell::Progress)), "75%");
    // A quarter of the way along, clear of the centred text: filled at 75 %, empty at 0 %.
    EXPECT_NE(threeQuarters.pixel(50, 10), empty.pixel(50, 10));
    // Near the end both bars are still empty.
    EXPECT_EQ(threeQuarters.pixel(192, 10), empty.pixel(192, 10));
    // A text that is no percentage is painted as plain text, without a bar.
    const QImage unreadable = paintProgress("abc");
    EXPECT_NE(unreadable.pixel(50, 10), threeQuarters.pixel(50, 10));
    EXPECT_EQ(row.cellText(TaskCell::Progress), "abc");
}

TEST(TaskListDelegate, ReadsThePercentageOfTheProgressText) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"0%", 0}, {"37%", 37}, {"100%", 100}, {"250%", 100}, {"-5%", 0}, {"", std::nullopt}, {"37", std::nullopt},
        {"x%", std::nullopt}};
    for (const auto& [text, percent] : cases) EXPECT_EQ(TaskListDelegate::progressPercent(text), percent) << text;
}

TEST_F(TaskListDelegateFixture, StateIconTellsFinishedPartlyFailedAndUnreachableTasksApart) {
    struct Case {
        const char* state;
        const char* failed;
        TaskRowLook look;
    };
    const Case cases[] = {{"", "", TaskRowLook::Plain},
                          {"正在连接", "", TaskRowLook::Connecting},
                          {"正在下载", "1", TaskRowLook::Downloading},
                          {"下载完成", "0", TaskRowLook::Finished},
                          {"下载完成", "2", TaskRowLook::FinishedWithFailures},
                          {"连接失败", "", TaskRowLook::ConnectFailed}};
    for (const Case& c : cases) {
        row.setCellText(TaskCell::State, c.state);
        row.setCellText(TaskCell::FailedCount, c.failed);
        model.flushChanges();
        EXPECT_EQ(TaskListDelegate::rowLook(cell(TaskCell::Rate)), c.look) << c.state << " " << c.failed;
        EXPECT_EQ(model.data(cell(TaskCell::State), Qt::DisplayRole).toString(), QString::fromUtf8(c.state));
    }
}
