#pragma once
// The new-task dialog's timeline: the queried range drawn as one lane per channel (named as
// its files will be), each listed recording a bar, ticked ones filled, unticked ones hollow,
// the spans with no recording hatched. It is a second view of the file list's model: ticking
// here ticks there and the other way round.
//
// Mouse: hovering a bar names its recording; dragging across lanes ticks the recordings in
// the span of the lanes dragged over (with Ctrl held, unticks them); a click on a bar toggles
// it; the wheel zooms around the pointer; dragging on the time axis, or with the middle or
// right button anywhere, moves the view sideways. The list stays the keyboard's way in.

#include <QWidget>

#include <cstdint>
#include <vector>

#include "lanes/LaneGaps.h"
#include "text/TimeText.h"

namespace dvr {

class NetFileListModel;

class TimelineWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimelineWidget)

public:
    explicit TimelineWidget(QWidget* parent = nullptr);
    ~TimelineWidget() override;

    /// The model whose rows are drawn and ticked; not owned.
    void setModel(NetFileListModel* model);
    /// The queried range: drawn whole until the user zooms. Without one, the recordings' own.
    void setRange(const CivilTime& from, const CivilTime& to);

    int laneCount() const { return static_cast<int>(lanes_.size()); }
    QString laneName(int lane) const;
    /// Where a lane's bars are drawn, and where a time is, at the widget's current size and zoom.
    QRect laneRect(int lane) const;
    int xOf(std::int64_t seconds) const;
    std::int64_t viewFrom() const { return viewFrom_; }
    std::int64_t viewTo() const { return viewTo_; }
    /// The row whose bar is under `point`; -1 for none.
    int rowAt(const QPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Lane {
        int channel = 0;
        QString name;
        std::vector<int> rows;          // by start time
        std::vector<std::int64_t> starts, ends;  // of those rows, same order
        std::int64_t longest = 0;       // the longest recording: how far back a visible bar may start
        std::vector<TimeSpan> gaps;     // over the whole range
    };
    enum class Drag { None, Ticking, Panning };

    void rebuild();
    void rebuildGaps();
    QRect plotRect() const;
    int laneHeight() const;
    int laneAt(int y) const;
    double secondsAt(double x) const;
    void setView(std::int64_t from, std::int64_t to);
    void paintAxis(QPainter& painter, const QRect& plot);
    void paintLane(QPainter& painter, const Lane& lane, const QRect& box);
    void finishTicking(const QPoint& end, Qt::KeyboardModifiers modifiers);
    QString recordingToolTip(int row) const;

    NetFileListModel* model_ = nullptr;
    std::vector<Lane> lanes_;
    std::int64_t rangeFrom_ = 0, rangeTo_ = 0;  // what the view may show
    bool rangeGiven_ = false;
    std::int64_t viewFrom_ = 0, viewTo_ = 3600;
    bool chineseDates_ = true;

    Drag drag_ = Drag::None;
    QPoint dragStart_, dragNow_;
    std::int64_t panFrom_ = 0, panTo_ = 0;
};

}  // namespace dvr
