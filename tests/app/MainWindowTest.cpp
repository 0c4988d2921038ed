#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QTreeView>

#include "app/DvrFetchApplication.h"
#include "app/TForm1.h"
#include "support/FakeSdk.h"
#include "support/RecordingPrompt.h"

using namespace dvr;

namespace {

struct MainWindowFixture : ::testing::Test {
    test::FakeSdk sdk;
    test::RecordingPrompt prompt;
    TForm1 form{sdk, prompt};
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
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), QString::fromUtf8("文件"));
    const auto items = menus[0]->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QString::fromUtf8("新建任务"));
    EXPECT_EQ(items[1]->text(), QString::fromUtf8("主机管理"));
    EXPECT_EQ(form.timer().interval(), 3000);
    EXPECT_TRUE(form.timer().isActive());
}

TEST_F(MainWindowFixture, TaskListHasThirteenColumnsByIndexWithTheIdentityHidden) {
    QTreeView& view = form.taskView();
    QHeaderView* header = view.header();
    ASSERT_EQ(form.taskList().columnCount(), 13);
    const char* captions[] = {"状态", "主机IP", "主机端口", "下载通道", "连接状态", "下载进度", "总下载个数",
                              "已经下载个数", "失败个数", "", "速率", "剩余时间", "总大小"};
    for (int column = 0; column < 13; ++column) {
        EXPECT_EQ(form.taskList().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString::fromUtf8(captions[column]))
            << column;
        EXPECT_EQ(header->isSectionHidden(column), column == 9) << column;
        if (column != 9) {
            EXPECT_EQ(header->sectionSize(column), TForm1::kColumnWidths[column]) << column;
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
    form.PopupMenu1Popup();
    for (QAction* item : form.popupMenu().actions()) EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    form.taskList().appendRow();
    form.taskView().setCurrentIndex(form.taskList().index(0, 0));
    form.PopupMenu1Popup();
    for (QAction* item : form.popupMenu().actions()) EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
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
