#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTreeView>

#include <optional>
#include <tuple>
#include <vector>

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

    // A task with `keptPercent` of its 100 KB kept; none: a task that knows of no files.
    QImage paintProgress(const std::string& text, std::optional<int> keptPercent) {
        row.setCellText(TaskCell::Progress, text);
        TaskProgress progress;
        progress.phase = TaskPhase::Downloading;
        progress.percent = keptPercent;
        progress.fileCount = keptPercent ? 1 : 0;
        progress.selectedKb = keptPercent ? 100 : 0;
        progress.kbDone = keptPercent.value_or(0);
        row.setProgress(progress);
        return paintProgressCell();
    }

    // The progress cell as it stands, painted into a 200 × 20 picture as the view would.
    QImage paintProgressCell() {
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
    const QImage empty = paintProgress("0%", 0);
    const QImage threeQuarters = paintProgress("75%", 75);
    EXPECT_EQ(model.data(cell(TaskCell::Progress), Qt::DisplayRole).toString(), "75%");
    EXPECT_EQ(row.cellText(TaskCell::Progress), "75%");
    EXPECT_EQ(delegate->shownText(cell(TaskCell::Progress)), "75%");
    // A quarter of the way along, clear of the centred text: filled at 75 %, empty at 0 %.
    EXPECT_NE(threeQuarters.pixel(50, 10), empty.pixel(50, 10));
    // Near the end both bars are still empty.
    EXPECT_EQ(threeQuarters.pixel(192, 10), empty.pixel(192, 10));
    // A task without a percentage is painted as plain text, without a bar.
    const QImage none = paintProgress("abc", std::nullopt);
    EXPECT_NE(none.pixel(50, 10), threeQuarters.pixel(50, 10));
    EXPECT_EQ(row.cellText(TaskCell::Progress), "abc");
}

// A full bar of a task that lost files is drawn in another colour than one that got them all.
TEST_F(TaskListDelegateFixture, AFinishedTaskWithFailedFilesHasABarOfAnotherColour) {
    const auto paintFinished = [this](int done, int failed) {
        row.setCellText(TaskCell::Progress, "100%");
        TaskProgress progress;
        progress.phase = TaskPhase::Finished;
        progress.percent = 100;
        progress.fileCount = done + failed;
        progress.done = done;
        progress.failed = failed;
        row.setProgress(progress);
        return paintProgressCell();
    };
    const QImage whole = paintFinished(10, 0);
    const QImage partly = paintFinished(7, 3);
    EXPECT_NE(whole.pixel(30, 10), partly.pixel(30, 10));
    EXPECT_EQ(whole.pixel(30, 10), paintFinished(10, 0).pixel(30, 10));  // the same task looks the same
}

// The task's own percentage counts files gone through: 100% for a task whose every file failed.
// The bar and its text show what was fetched; the cell keeps its text.
TEST_F(TaskListDelegateFixture, AFinishedTaskShortOfFilesShowsTheShareItFetched) {
    struct Case {
        int done, failed, skipped;
        std::optional<int> percent;
        const char* shown;
    } cases[] = {{10, 0, 0, 100, "100%"}, {3, 7, 0, 30, "30%"}, {0, 10, 0, 0, "0%"}, {9, 0, 1, 90, "90%"}};
    for (const Case& c : cases) {
        row.setCellText(TaskCell::Progress, "100%");
        TaskProgress progress;
        progress.phase = TaskPhase::Finished;
        progress.percent = 100;
        progress.fileCount = c.done + c.failed + c.skipped;
        progress.done = c.done;
        progress.failed = c.failed;
        progress.skipped = c.skipped;
        row.setProgress(progress);
        model.flushChanges();
        EXPECT_EQ(TaskListDelegate::progressPercent(cell(TaskCell::Progress)), c.percent) << c.shown;
        EXPECT_EQ(delegate->shownText(cell(TaskCell::Progress)), QString::fromUtf8(c.shown));
        EXPECT_EQ(row.cellText(TaskCell::Progress), "100%");
    }
}

// The bar never says more than the share of the task's bytes that arrived and were kept,
// whatever the engine's own percentage (the share of the job's files gone through) and the cell
// say: a task that fetched 1 of 5 files again and could not connect, a resumed task none of
// whose files arrived yet.
TEST_F(TaskListDelegateFixture, TheBarIsTheShareOfTheBytesKeptNeverMore) {
    struct Case {
        const char* name;
        TaskPhase phase;
        std::int64_t selectedKb, kbDone;
        std::int32_t fileKb, fileTotalKb, fileCount, done;
        std::optional<int> shown;
    };
    const Case cases[] = {
        {"could not connect again, 1 of 5 kept", TaskPhase::ConnectFailed, 5000, 1000, 0, 0, 5, 1, 20},
        {"resumed, none of 3 arrived, one in flight", TaskPhase::Downloading, 3000, 0, 600, 1000, 3, 0, 20},
        {"in flight but not Downloading: not counted", TaskPhase::Connecting, 3000, 0, 600, 1000, 3, 0, 0},
        {"more reported than listed is clamped", TaskPhase::Downloading, 1000, 1000, 900, 800, 1, 1, 100},
        {"no listed sizes: the share of the files", TaskPhase::Finished, 0, 0, 0, 0, 4, 1, 25},
        {"no files at all: no bar", TaskPhase::Connecting, 0, 0, 0, 0, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        row.setCellText(TaskCell::Progress, "100%");  // what the cell says does not count
        TaskProgress progress;
        progress.phase = c.phase;
        progress.percent = 100;
        progress.selectedKb = c.selectedKb;
        progress.kbDone = c.kbDone;
        progress.fileKb = c.fileKb;
        progress.fileTotalKb = c.fileTotalKb;
        progress.fileCount = c.fileCount;
        progress.done = c.done;
        row.setProgress(progress);
        model.flushChanges();
        EXPECT_EQ(TaskListDelegate::progressPercent(cell(TaskCell::Progress)), c.shown) << c.name;
        if (c.shown) {
            EXPECT_EQ(delegate->shownText(cell(TaskCell::Progress)), QStringLiteral("%1%").arg(*c.shown)) << c.name;
        }
    }
}

// While the task runs, the bar shows the bytes of its own selected files: those it kept and
// the file in flight. A resumed task whose job lists 12 files of which it fetches the
// last 7 starts at 0%, though the job's share of files started says 41%.
TEST_F(TaskListDelegateFixture, WhileDownloadingTheBarShowsTheBytesOfTheTasksOwnFiles) {
    row.setCellText(TaskCell::Progress, "41%");
    TaskProgress progress;
    progress.phase = TaskPhase::Downloading;
    progress.percent = 41;
    progress.fileCount = 7;
    progress.selectedKb = 7000;
    progress.fileTotalKb = 1000;
    for (const auto& [kbDone, fileKb, shown] : {std::tuple{0, 0, 0}, std::tuple{0, 350, 5}, std::tuple{3000, 700, 52}}) {
        progress.kbDone = kbDone;
        progress.fileKb = fileKb;
        row.setProgress(progress);
        model.flushChanges();
        EXPECT_EQ(TaskListDelegate::progressPercent(cell(TaskCell::Progress)), shown);
        EXPECT_EQ(delegate->shownText(cell(TaskCell::Progress)), QStringLiteral("%1%").arg(shown));
        EXPECT_EQ(row.cellText(TaskCell::Progress), "41%");
    }
}

// A retry pass starts after the task's own percentage reached 100: the text follows the pass,
// the bar what was kept (a third: one of three files of 1000 KB).
TEST_F(TaskListDelegateFixture, DuringARetryPassTheTextShowsThePassAndTheBarWhatWasKept) {
    row.setCellText(TaskCell::Progress, "100%");
    TaskProgress progress;
    progress.phase = TaskPhase::Downloading;
    progress.percent = 100;
    progress.fileCount = 3;
    progress.done = 1;
    progress.selectedKb = 3000;
    progress.kbDone = 1000;
    progress.retrying = true;
    progress.retryFiles = 3;
    progress.retryEnded = 1;
    row.setProgress(progress);
    model.flushChanges();
    EXPECT_EQ(TaskListDelegate::progressPercent(cell(TaskCell::Progress)), 33);
    EXPECT_EQ(delegate->shownText(cell(TaskCell::Progress)), QString::fromUtf8("重新下载 1/3"));
    EXPECT_EQ(row.cellText(TaskCell::Progress), "100%");  // the cell keeps its text

    progress.phase = TaskPhase::Finished;
    progress.retrying = false;
    progress.done = 3;
    progress.kbDone = 3000;
    row.setProgress(progress);
    model.flushChanges();
    EXPECT_EQ(TaskListDelegate::progressPercent(cell(TaskCell::Progress)), 100);
    EXPECT_EQ(delegate->shownText(cell(TaskCell::Progress)), "100%");
}

// "重新下载 1/3" in a 72-pixel column: one line that fits, the figures kept (alone, when the
// whole text does not fit).
TEST_F(TaskListDelegateFixture, TheBarsTextIsOneLineThatFitsTheCell) {
    const QFontMetrics metrics = view.fontMetrics();
    for (const char* text : {"重新下载 1/3", "Downloading again 12/30", "75%"}) {
        for (const int width : {68, 200}) {
            const QString shown = TaskListDelegate::barText(QString::fromUtf8(text), metrics, width);
            EXPECT_LE(metrics.horizontalAdvance(shown), width) << text;
            EXPECT_FALSE(shown.contains(QLatin1Char(' ')) || shown.contains(QLatin1Char('\n'))) << text;
            EXPECT_TRUE(shown.endsWith(QString::fromUtf8(text).section(QLatin1Char(' '), -1))) << text << " " << width;
            if (width == 200) {
                EXPECT_EQ(shown, QString::fromUtf8(text).replace(QLatin1Char(' '), QChar(QChar::Nbsp)));
            }
        }
    }
}

TEST_F(TaskListDelegateFixture, StateIconTellsFinishedPartlyFailedAndUnreachableTasksApart) {
    EXPECT_EQ(TaskListDelegate::rowLook(cell(TaskCell::Rate)), TaskRowLook::Plain);  // no task writes the row
    struct Case {
        TaskPhase phase;
        int done, failed;
        const char* state;  // as stored
        const char* shown;
        TaskRowLook look;
        std::vector<int> unlistedChannels = {};
    };
    const Case cases[] = {{TaskPhase::Connecting, 0, 0, "正在连接", "正在连接", TaskRowLook::Connecting},
                          {TaskPhase::Downloading, 0, 1, "正在下载", "正在下载", TaskRowLook::Downloading},
                          {TaskPhase::Finished, 3, 0, "下载完成", "下载完成", TaskRowLook::Finished},
                          {TaskPhase::Finished, 1, 2, "下载完成", "部分失败", TaskRowLook::FinishedWithFailures},
                          {TaskPhase::Finished, 0, 2, "下载完成", "下载失败", TaskRowLook::FinishedWithNothing},
                          {TaskPhase::ConnectFailed, 0, 0, "连接失败", "连接失败", TaskRowLook::ConnectFailed},
                          // Every listed file came, but the listing lacked channels 2 and 3.
                          {TaskPhase::Finished, 3, 0, "下载完成", "列表不全", TaskRowLook::FinishedWithFailures, {2, 3}},
                          {TaskPhase::Finished, 1, 2, "下载完成", "部分失败", TaskRowLook::FinishedWithFailures, {2}}};
    for (const Case& c : cases) {
        row.setCellText(TaskCell::State, c.state);
        TaskProgress progress;
        progress.phase = c.phase;
        progress.fileCount = c.done + c.failed;
        progress.done = c.done;
        progress.failed = c.failed;
        progress.unlistedChannels = c.unlistedChannels;
        row.setProgress(progress);
        model.flushChanges();
        EXPECT_EQ(TaskListDelegate::rowLook(cell(TaskCell::Rate)), c.look) << c.shown;
        EXPECT_EQ(model.data(cell(TaskCell::State), Qt::DisplayRole).toString(), QString::fromUtf8(c.state));
        EXPECT_EQ(delegate->shownText(cell(TaskCell::State)), QString::fromUtf8(c.shown));
    }
}
