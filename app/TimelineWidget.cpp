/*
 * Draws the recordings of a NetFileListModel as a timeline: one lane per channel, one bar per
 * recording, hatched gaps where a lane holds nothing, and a time axis above. rebuild groups the
 * model's rows by channel, sorts each lane by start and caches start and end seconds. The whole
 * range comes from setRange or from the span of all recordings. The view (viewFrom_ to viewTo_) is
 * a window inside that range, moved by panning and wheel zoom and always kept in bounds by
 * setView. Bars read their tick state from the model as they paint, and clicks or dragged bands
 * write ticks back through setRowsChecked.
 */
#include "app/TimelineWidget.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "app/NetFileListModel.h"
#include "app/ShownText.h"
#include "lanes/LaneTime.h"
#include "lanes/TimeTicks.h"

namespace dvr {

namespace {

// The lane-name column on the left and the axis strip on top; plotRect is the rest.
constexpr int kLabelWidth = 110;
constexpr int kAxisHeight = 18;
constexpr int kRightMargin = 6;
// Passed to gapsOf as the shortest span that counts as a gap.
constexpr std::int64_t kShortestGap = 60;     // a second or two between files is no gap
constexpr std::int64_t kNarrowestView = 60;   // zoomed in, a minute fills the width
constexpr int kDragThreshold = 4;             // pixels before a press becomes a drag

const QColor kTicked(38, 110, 196);
const QColor kUnticked(255, 255, 255);
const QColor kUntickedEdge(120, 120, 120);
const QColor kCompleteFill(190, 190, 190);
const QColor kGap(226, 226, 226);

}  // namespace

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Timeline"));
    setAccessibleName(tr("录像时间轴"));
    setAccessibleDescription(tr("每个通道一行，每个录像一段；列表中的勾选与此同步"));
    setToolTip(tr("拖动框选以勾选录像（按住Ctrl取消勾选），滚轮缩放，拖动时间刻度平移"));
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The interface is Chinese exactly when its texts are shown as written.
    chineseDates_ = shownCaption("开始时间") == QString::fromUtf8("开始时间");
}

TimelineWidget::~TimelineWidget() = default;

void TimelineWidget::setModel(NetFileListModel* model) {
    // Every connection from the old model to this widget is dropped, so it no longer rebuilds or
    // repaints it; rebuild then runs even for a null model and leaves no lanes.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        connect(model_, &QAbstractItemModel::modelReset, this, &TimelineWidget::rebuild);
        // A tick changed in the list (or here): repaint; the bars read the model as they paint.
        connect(model_, &QAbstractItemModel::dataChanged, this, [this] { update(); });
    }
    rebuild();
}

void TimelineWidget::setRange(const CivilTime& from, const CivilTime& to) {
    rangeFrom_ = civilSeconds(from);
    // The end is at least kNarrowestView after the start: from equal to to gives a 60-second
    // range. rangeGiven_ makes later rebuilds keep this range.
    rangeTo_ = std::max(civilSeconds(to), rangeFrom_ + kNarrowestView);
    rangeGiven_ = true;
    rebuildGaps();
    setView(rangeFrom_, rangeTo_);
}

void TimelineWidget::rebuild() {
    lanes_.clear();
    if (model_) {
        // std::map orders the lanes by ascending channel number.
        std::map<int, Lane> byChannel;
        for (int row = 0; row < model_->rowCount(); ++row) {
            Lane& lane = byChannel[model_->channel(row)];
            lane.rows.push_back(row);
        }
        for (auto& [channel, lane] : byChannel) {
            lane.channel = channel;
            const std::string name = model_->channelName(channel);
            // Named as its files will be; a channel the DVR left unnamed by its number.
            lane.name = name.empty() ? shownFileListCellText(static_cast<int>(FileListCell::Channel),
                                                              QString::number(channel) + QString::fromUtf8("通道"))
                                     : QString::fromStdString(name);
            // Stable, so recordings with equal starts keep their model order; the sorted starts
            // are what paintLane's lower_bound relies on.
            std::stable_sort(lane.rows.begin(), lane.rows.end(), [this](int a, int b) {
                return model_->recording(a).start < model_->recording(b).start;
            });
            for (const int row : lane.rows) {
                const RecordFileInfo& file = model_->recording(row);
                const std::int64_t start = civilSeconds(file.start);
                // An end earlier than its start is raised to the start, so such a bar has zero
                // length; longest is the widest bar, used to bound paintLane's search.
                const std::int64_t end = std::max(start, civilSeconds(file.end));
                lane.starts.push_back(start);
                lane.ends.push_back(end);
                lane.longest = std::max(lane.longest, end - start);
            }
            lanes_.push_back(std::move(lane));
        }
    }
    // With no given range, the view spans the earliest start to the latest end; no recordings
    // gives 0 to 60.
    if (!rangeGiven_) {
        rangeFrom_ = rangeTo_ = 0;
        bool first = true;
        for (const Lane& lane : lanes_)
            for (std::size_t i = 0; i < lane.starts.size(); ++i) {
                rangeFrom_ = first ? lane.starts[i] : std::min(rangeFrom_, lane.starts[i]);
                rangeTo_ = first ? lane.ends[i] : std::max(rangeTo_, lane.ends[i]);
                first = false;
            }
        rangeTo_ = std::max(rangeTo_, rangeFrom_ + kNarrowestView);
    }
    rebuildGaps();
    setView(rangeFrom_, rangeTo_);
    updateGeometry();
    update();
}

void TimelineWidget::rebuildGaps() {
    for (Lane& lane : lanes_) {
        std::vector<LaneMark> marks;
        marks.reserve(lane.starts.size());
        // Each recording becomes a mark, and gaps are found within the whole range, not only the
        // current view.
        for (std::size_t i = 0; i < lane.starts.size(); ++i) marks.push_back({lane.starts[i], lane.ends[i], 0, {}});
        lane.gaps = gapsOf(marks, rangeFrom_, rangeTo_, kShortestGap);
    }
}

QString TimelineWidget::laneName(int lane) const { return lanes_.at(static_cast<std::size_t>(lane)).name; }

QRect TimelineWidget::plotRect() const {
    return QRect(kLabelWidth, kAxisHeight, std::max(10, width() - kLabelWidth - kRightMargin),
                 std::max(1, height() - kAxisHeight - 1));
}

int TimelineWidget::laneHeight() const {
    if (lanes_.empty()) return 0;
    // The plot height is shared evenly and clamped to 4 to 24 pixels: a 300-pixel plot with 5
    // lanes gives 60, clamped to 24.
    return std::clamp(plotRect().height() / static_cast<int>(lanes_.size()), 4, 24);
}

QRect TimelineWidget::laneRect(int lane) const {
    const QRect plot = plotRect();
    const int height = laneHeight();
    return QRect(plot.left(), plot.top() + lane * height, plot.width(), height);
}

int TimelineWidget::laneAt(int y) const {
    const int height = laneHeight();
    if (height == 0) return -1;
    // Checked against the plot's top before use, so a point above the plot gives -1 even though
    // the division rounds toward zero.
    const int lane = (y - plotRect().top()) / height;
    return y < plotRect().top() || lane >= laneCount() ? -1 : lane;
}

int TimelineWidget::xOf(std::int64_t seconds) const {
    const QRect plot = plotRect();
    // Linear map from seconds to pixels: view 0 to 3600, plot from 110 and 484 wide, second 1800
    // gives 110 + 242 = 352.
    const double share = static_cast<double>(seconds - viewFrom_) / static_cast<double>(viewTo_ - viewFrom_);
    return plot.left() + static_cast<int>(std::floor(share * plot.width()));
}

double TimelineWidget::secondsAt(double x) const {
    const QRect plot = plotRect();
    return static_cast<double>(viewFrom_) +
           (x - plot.left()) / plot.width() * static_cast<double>(viewTo_ - viewFrom_);
}

void TimelineWidget::setView(std::int64_t from, std::int64_t to) {
    const std::int64_t whole = rangeTo_ - rangeFrom_;
    // The span is clamped between the smaller of 60 seconds and the whole range, and the whole
    // range; the start is then kept so the view stays inside the range. Range 0 to 3600 and a
    // request for 3500 to 3700 gives span 200 and a view of 3400 to 3600.
    std::int64_t span = std::clamp<std::int64_t>(to - from, std::min(kNarrowestView, whole), whole);
    from = std::clamp(from, rangeFrom_, rangeTo_ - span);
    viewFrom_ = from;
    viewTo_ = from + span;
    update();
}

// Twelve pixels per lane, sized for at least four lanes.
QSize TimelineWidget::sizeHint() const { return QSize(600, kAxisHeight + std::max(4, laneCount()) * 12 + 2); }

QSize TimelineWidget::minimumSizeHint() const { return QSize(kLabelWidth + 100, kAxisHeight + 40); }

void TimelineWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QRect plot = plotRect();
    paintAxis(painter, plot);
    for (int i = 0; i < laneCount(); ++i) {
        // Saved and restored because paintLane may shrink the font for its lane.
        painter.save();
        paintLane(painter, lanes_[static_cast<std::size_t>(i)], laneRect(i));
        painter.restore();
    }
    // The band is drawn last so it stays above the bars.
    if (drag_ == Drag::Ticking) {
        const QRect band = QRect(dragStart_, dragNow_).normalized();
        QColor fill = palette().highlight().color();
        fill.setAlpha(60);
        painter.fillRect(band, fill);
        painter.setPen(palette().highlight().color());
        painter.drawRect(band.adjusted(0, 0, -1, -1));
    }
}

void TimelineWidget::paintAxis(QPainter& painter, const QRect& plot) {
    painter.setPen(palette().text().color());
    const QFontMetrics metrics = painter.fontMetrics();
    // Labels at least their own width apart, whatever the width and zoom.
    const double spacing = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 12;
    for (const TimeTick& tick : timeTicks(viewFrom_, viewTo_, plot.width(), spacing, chineseDates_)) {
        const int x = xOf(tick.at);
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(x, kAxisHeight - 3, x, plot.bottom());
        painter.setPen(palette().text().color());
        const QString label = QString::fromStdString(tick.label);
        const int labelWidth = metrics.horizontalAdvance(label);
        // Centred on its tick, with the right edge kept inside the widget.
        const int left = std::clamp(x - labelWidth / 2, plot.left() - labelWidth / 2, width() - labelWidth - 1);
        painter.drawText(left, kAxisHeight - 5, label);
    }
}

void TimelineWidget::paintLane(QPainter& painter, const Lane& lane, const QRect& box) {
    if (box.height() <= 0) return;
    // Many lanes in a short widget: the names shrink to their lane's height rather than run
    // into each other.
    QFont font = this->font();
    if (QFontMetrics(font).height() > box.height()) {
        font.setPixelSize(std::max(6, box.height() - 1));
        painter.setFont(font);
    }
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(palette().text().color());
    // The name is right-aligned and elided to fit the label column.
    painter.drawText(QRect(2, box.top(), kLabelWidth - 6, box.height()), Qt::AlignVCenter | Qt::AlignRight,
                     metrics.elidedText(lane.name, Qt::ElideRight, kLabelWidth - 6));
    const int barTop = box.top() + 1;
    const int barHeight = std::max(2, box.height() - 2);
    painter.setPen(QColor(210, 210, 210));
    painter.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
    // The gaps, hatched: where the DVR holds nothing.
    for (const TimeSpan& gap : lane.gaps) {
        if (gap.end < viewFrom_ || gap.start > viewTo_) continue;
        const int left = std::max(box.left(), xOf(gap.start));
        const int right = std::min(box.right(), xOf(gap.end));
        painter.fillRect(QRect(left, barTop, std::max(1, right - left), barHeight), QBrush(kGap, Qt::BDiagPattern));
    }
    painter.setPen(Qt::NoPen);
    // Zoomed out, thousands of bars share a few hundred pixels: each look (ticked, unticked,
    // already complete) draws its runs of touching bars as one rectangle, and only the bars
    // that can reach into the view are visited.
    struct Run {
        int left = -1, right = -1;
    };
    std::array<Run, 3> runs;
    const auto draw = [&](int look, const Run& run) {
        const QRect bar(run.left, barTop, std::max(1, run.right - run.left), barHeight);
        // Look 0 is ticked (solid), 1 unticked (outlined, white inside), 2 marked complete (grey
        // outline); a tick wins over complete.
        if (look == 0) {
            painter.fillRect(bar, kTicked);
            return;
        }
        painter.fillRect(bar, look == 2 ? kCompleteFill : kUntickedEdge);
        if (bar.width() > 2 && bar.height() > 2) painter.fillRect(bar.adjusted(1, 1, -1, -1), kUnticked);
    };
    // A bar starting before viewFrom_ minus the longest bar ends before the view, so skipping it
    // loses nothing: longest 3600 and viewFrom_ 10000 begins at the first start of 6400 or later.
    const auto first = std::lower_bound(lane.starts.begin(), lane.starts.end(), viewFrom_ - lane.longest);
    for (auto i = static_cast<std::size_t>(first - lane.starts.begin()); i < lane.rows.size(); ++i) {
        if (lane.starts[i] > viewTo_) break;
        if (lane.ends[i] < viewFrom_) continue;
        const int row = lane.rows[i];
        const int left = std::max(box.left(), xOf(lane.starts[i]));
        // At least one pixel wide, and clamped to the lane's right edge.
        const int right = std::max(left + 1, std::min(box.right() + 1, xOf(lane.ends[i])));
        const int look = model_->isChecked(row) ? 0 : model_->isMarkedComplete(row) ? 2 : 1;
        Run& run = runs[static_cast<std::size_t>(look)];
        // Each look keeps its own open run, so bars of other looks in between do not break it; a
        // bar starting at or before the run's right end extends it, otherwise the run is drawn and
        // a new one begins.
        if (run.left >= 0 && left <= run.right) {
            run.right = std::max(run.right, right);
            continue;
        }
        if (run.left >= 0) draw(look, run);
        run = {left, right};
    }
    // Runs still open after the loop are drawn here.
    for (int look = 0; look < 3; ++look)
        if (runs[static_cast<std::size_t>(look)].left >= 0) draw(look, runs[static_cast<std::size_t>(look)]);
}

int TimelineWidget::rowAt(const QPoint& point) const {
    const int laneIndex = laneAt(point.y());
    if (laneIndex < 0 || point.x() < plotRect().left()) return -1;
    const Lane& lane = lanes_[static_cast<std::size_t>(laneIndex)];
    // Within two pixels of a bar counts: a short recording is a pixel wide.
    const double slack = 2.0 * static_cast<double>(viewTo_ - viewFrom_) / plotRect().width();
    const double at = secondsAt(point.x());
    int best = -1;
    double bestDistance = slack + 1;
    // Every bar of the lane is checked; a point inside a bar has distance 0, and on ties the
    // earlier-starting bar is kept.
    for (std::size_t i = 0; i < lane.rows.size(); ++i) {
        const double distance = at < lane.starts[i] ? lane.starts[i] - at : at > lane.ends[i] ? at - lane.ends[i] : 0;
        if (distance <= slack && distance < bestDistance) {
            best = lane.rows[i];
            bestDistance = distance;
        }
    }
    return best;
}

QString TimelineWidget::recordingToolTip(int row) const {
    const RecordFileInfo& file = model_->recording(row);
    const QString state = model_->isChecked(row) ? tr("已勾选") : tr("未勾选");
    // The lane is found by the row's channel; the size is shown as stored, with KB after it.
    return laneName(static_cast<int>(std::find_if(lanes_.begin(), lanes_.end(),
                                                  [&](const Lane& lane) { return lane.channel == model_->channel(row); }) -
                                     lanes_.begin())) +
           QStringLiteral("\n") + shownCaption("开始时间") + QStringLiteral(": ") +
           shownTimeText(QString::fromStdString(chineseTimeText(file.start))) + QStringLiteral("\n") +
           shownCaption("结束时间") + QStringLiteral(": ") +
           shownTimeText(QString::fromStdString(chineseTimeText(file.end))) + QStringLiteral("\n") +
           shownCaption("文件大小") + QStringLiteral(": ") + QString::number(file.size) + QStringLiteral(" KB\n") + state;
}

bool TimelineWidget::event(QEvent* event) {
    // Away from any bar, the event falls through to QWidget, which shows the widget's general tip.
    if (event->type() == QEvent::ToolTip && model_) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos());
        if (row >= 0) {
            QToolTip::showText(help->globalPos(), recordingToolTip(row), this);
            return true;
        }
    }
    return QWidget::event(event);
}

void TimelineWidget::mousePressEvent(QMouseEvent* event) {
    dragStart_ = dragNow_ = event->position().toPoint();
    const bool onAxis = dragStart_.y() < kAxisHeight;
    if (event->button() == Qt::MiddleButton || event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && onAxis)) {
        drag_ = Drag::Panning;
        // The view at the press is kept, so each move shifts from there rather than adding up
        // shifts.
        panFrom_ = viewFrom_;
        panTo_ = viewTo_;
    } else if (event->button() == Qt::LeftButton) {
        drag_ = Drag::Ticking;
    }
    event->accept();
}

void TimelineWidget::mouseMoveEvent(QMouseEvent* event) {
    dragNow_ = event->position().toPoint();
    if (drag_ == Drag::Panning) {
        const double perPixel = static_cast<double>(panTo_ - panFrom_) / plotRect().width();
        // 3600 seconds over 480 pixels is 7.5 seconds a pixel; dragging 40 pixels right gives
        // -300, moving the view 300 seconds earlier.
        const auto shift = static_cast<std::int64_t>(std::llround((dragStart_.x() - dragNow_.x()) * perPixel));
        setView(panFrom_ + shift, panTo_ + shift);
    } else if (drag_ == Drag::Ticking) {
        update();
    }
}

void TimelineWidget::mouseReleaseEvent(QMouseEvent* event) {
    dragNow_ = event->position().toPoint();
    if (drag_ == Drag::Ticking) finishTicking(dragNow_, event->modifiers());
    // Any drag ends here, and the repaint removes the band.
    drag_ = Drag::None;
    update();
}

void TimelineWidget::finishTicking(const QPoint& end, Qt::KeyboardModifiers modifiers) {
    if (!model_) return;
    // A move of under 4 pixels (Manhattan distance) counts as a click.
    if ((end - dragStart_).manhattanLength() < kDragThreshold) {
        // A click: the bar under it changes its tick.
        if (const int row = rowAt(end); row >= 0) model_->setRowsChecked({row}, !model_->isChecked(row));
        return;
    }
    const QRect plot = plotRect();
    // The band's edges are clamped into the plot, so a band starting on the axis still reaches the
    // first lane; if an edge falls outside every lane, nothing changes.
    const int firstLane = laneAt(std::clamp(std::min(dragStart_.y(), end.y()), plot.top(), plot.bottom()));
    const int lastLane = laneAt(std::clamp(std::max(dragStart_.y(), end.y()), plot.top(), plot.bottom()));
    if (firstLane < 0 || lastLane < 0) return;
    const double from = secondsAt(std::min(dragStart_.x(), end.x()));
    const double to = secondsAt(std::max(dragStart_.x(), end.x()));
    std::vector<int> rows;
    for (int laneIndex = firstLane; laneIndex <= lastLane; ++laneIndex) {
        const Lane& lane = lanes_[static_cast<std::size_t>(laneIndex)];
        for (std::size_t i = 0; i < lane.rows.size(); ++i)
            if (lane.starts[i] < to && lane.ends[i] > from) rows.push_back(lane.rows[i]);
    }
    model_->setRowsChecked(rows, !(modifiers & Qt::ControlModifier));
}

void TimelineWidget::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (steps == 0) return;
    // Zoom around the pointer: the time under it stays under it.
    const double x = event->position().x();
    const double pointer = secondsAt(x);
    // Each 120 units of wheel scale the span by 0.8: one notch forward on a 1000-second view gives
    // 800, one back gives 1250.
    const double factor = std::pow(0.8, steps / 120.0);
    const double span = static_cast<double>(viewTo_ - viewFrom_) * factor;
    const double share = (x - plotRect().left()) / plotRect().width();
    // Pointer at second 500, halfway across a 1000-second view: span 800, from 100, to 900;
    // setView then clamps this into the range.
    const auto from = static_cast<std::int64_t>(std::llround(pointer - share * span));
    setView(from, from + static_cast<std::int64_t>(std::llround(span)));
    event->accept();
}

}  // namespace dvr
