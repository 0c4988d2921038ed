// The new-task dialog's timeline as a second view of the file list: dragging ticks in the
// list, the list's ticks show in the bars, the wheel zooms around the pointer, the axis pans.

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include <set>

#include "app/NetFileListModel.h"
#include "app/TimelineWidget.h"
#include "lanes/LaneTime.h"
#include "tests/support/ListedDay.h"

using namespace dvr;

namespace {

std::int64_t at(int hour, int minute = 0) { return civilSeconds({2024, 5, 1, hour, minute, 0}); }

struct Timeline : ::testing::Test {
    NetFileListModel model;
    QTreeView list;  // the dialog's list, on the same model
    TimelineWidget timeline;

    void SetUp() override {
        list.setModel(&model);
        timeline.setModel(&model);
        // Three channels, a 50-minute recording every hour of the day; the second one named.
        timeline.setRange({2024, 5, 1, 0, 0, 0}, {2024, 5, 2, 0, 0, 0});
        model.setRows(test::listedDay(3, 24, 3600, 3000, {"", "Door"}));
        timeline.resize(900, 240);
    }
    /// Row of channel `channel`'s recording starting at `hour`.
    static int rowOf(int channel, int hour) { return (channel - 1) * 24 + hour; }
    std::set<int> tickedRows() const {
        std::set<int> rows;
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.isChecked(row)) rows.insert(row);
        return rows;
    }
    std::set<int> listTickedRows() const {
        std::set<int> rows;
        for (int row = 0; row < model.rowCount(); ++row)
            if (list.model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked) rows.insert(row);
        return rows;
    }
    QPoint pointAt(int lane, std::int64_t seconds) const { return {timeline.xOf(seconds), timeline.laneRect(lane).center().y()}; }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mousePress(&timeline, Qt::LeftButton, modifiers, from);
        QTest::mouseMove(&timeline, (from + to) / 2);
        QTest::mouseMove(&timeline, to);
        QTest::mouseRelease(&timeline, Qt::LeftButton, modifiers, to);
    }
    QColor colourAt(std::int64_t seconds, int lane) {
        const QImage image = timeline.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(QPointF(QPointF(timeline.xOf(seconds), timeline.laneRect(lane).center().y()) * ratio).toPoint());
    }
};

TEST_F(Timeline, OneLanePerChannelNamedAsItsFilesWillBe) {
    ASSERT_EQ(timeline.laneCount(), 3);
    EXPECT_EQ(timeline.laneName(1), "Door");
    // Unnamed channels by their number, as the list shows them.
    EXPECT_EQ(timeline.laneName(0), QString::fromUtf8("1通道"));
    EXPECT_FALSE(timeline.accessibleName().isEmpty());
    EXPECT_FALSE(timeline.toolTip().isEmpty());
}

TEST_F(Timeline, DraggingAcrossTwoLanesTicksExactlyTheirRecordingsInTheSpanAndTheListShowsThem) {
    model.setAllChecked(false);
    QSignalSpy toggles(&model, &NetFileListModel::checkToggled);
    // From 10:20 on the second lane to 12:20 on the third: the recordings of 10, 11 and 12
    // o'clock of channels 2 and 3 overlap the span; channel 1 and the other hours do not.
    drag(pointAt(1, at(10, 20)), pointAt(2, at(12, 20)));
    const std::set<int> expected{rowOf(2, 10), rowOf(2, 11), rowOf(2, 12), rowOf(3, 10), rowOf(3, 11), rowOf(3, 12)};
    EXPECT_EQ(tickedRows(), expected);
    EXPECT_EQ(listTickedRows(), expected);
    EXPECT_EQ(toggles.count(), 6);  // the dialog keeps the job's counts by these

    // With Ctrl held the same kind of drag unticks, here the 11 o'clock ones of both lanes.
    drag(pointAt(2, at(11, 20)), pointAt(1, at(11, 40)), Qt::ControlModifier);
    EXPECT_EQ(tickedRows(), (std::set<int>{rowOf(2, 10), rowOf(2, 12), rowOf(3, 10), rowOf(3, 12)}));
    EXPECT_EQ(listTickedRows(), tickedRows());
}

TEST_F(Timeline, UntickingInTheListChangesTheBar) {
    const std::int64_t middle = at(5, 25);
    const QColor ticked = colourAt(middle, 0);
    // As a click on the list's check box does.
    list.model()->setData(list.model()->index(rowOf(1, 5), 0), Qt::Unchecked, Qt::CheckStateRole);
    const QColor unticked = colourAt(middle, 0);
    EXPECT_NE(ticked, unticked);
    EXPECT_EQ(unticked, QColor(Qt::white));
    // The neighbouring lane's bar at the same time is untouched.
    EXPECT_EQ(colourAt(middle, 1), ticked);
    // A gap (the ten minutes after each recording) looks like neither.
    const QColor gap = colourAt(at(5, 55), 0);
    EXPECT_NE(gap, ticked);
    // A click on a bar toggles it back.
    QTest::mouseClick(&timeline, Qt::LeftButton, Qt::NoModifier, pointAt(0, middle));
    EXPECT_TRUE(model.isChecked(rowOf(1, 5)));
    EXPECT_EQ(colourAt(middle, 0), ticked);
}

TEST_F(Timeline, HoveringABarNamesItsRecording) {
    QHelpEvent help(QEvent::ToolTip, pointAt(1, at(7, 10)), timeline.mapToGlobal(pointAt(1, at(7, 10))));
    ASSERT_EQ(timeline.rowAt(help.pos()), rowOf(2, 7));
    QApplication::sendEvent(&timeline, &help);
    const QString text = QToolTip::text();
    EXPECT_TRUE(text.contains("Door")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("2024年5月1日7时0分0秒"))) << text.toStdString();
    EXPECT_TRUE(text.contains("1007")) << text.toStdString();  // its size in KB
    QToolTip::hideText();
}

TEST_F(Timeline, TheWheelZoomsAroundThePointerAndTheAxisPans) {
    const std::int64_t pointer = at(15);
    const QPoint place = pointAt(1, pointer);
    QWheelEvent wheel(place, timeline.mapToGlobal(place), {}, {0, 120 * 3}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&timeline, &wheel);
    const std::int64_t span = timeline.viewTo() - timeline.viewFrom();
    EXPECT_LT(span, 86400 * 6 / 10);
    // The time under the pointer stays under it, to within a pixel.
    EXPECT_LE(std::abs(timeline.xOf(pointer) - place.x()), 1);

    // Dragging the axis 100 pixels to the left shows later times; the span stays.
    const std::int64_t before = timeline.viewFrom();
    const double perPixel = static_cast<double>(span) / timeline.laneRect(0).width();
    QTest::mousePress(&timeline, Qt::LeftButton, Qt::NoModifier, {500, 5});
    QTest::mouseMove(&timeline, {450, 5});
    QTest::mouseMove(&timeline, {400, 5});
    QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::NoModifier, {400, 5});
    EXPECT_NEAR(static_cast<double>(timeline.viewFrom() - before), 100 * perPixel, perPixel);
    EXPECT_EQ(timeline.viewTo() - timeline.viewFrom(), span);
    EXPECT_EQ(tickedRows().size(), 72u);  // panning ticks nothing
}

}  // namespace
