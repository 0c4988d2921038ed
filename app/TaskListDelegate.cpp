#include "app/TaskListDelegate.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QStyleOptionProgressBar>
#include <QPainter>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

#include "app/ShownText.h"
#include "app/TaskListModel.h"
#include "engine/TaskCell.h"

namespace dvr {

namespace {

std::optional<TaskProgress> progressOf(const QModelIndex& index) {
    const QVariant progress = index.data(TaskListModel::ProgressRole);
    if (!progress.isValid()) return std::nullopt;
    return progress.value<TaskProgress>();
}

bool inRetryPass(const TaskProgress& progress) {
    return progress.retrying && !progress.settled() && progress.retryFiles > 0;
}

// An amber that reads as "look here" and a red that reads as "failed", on light and dark
// themes alike.
const QColor kWarningColour(0xE0, 0x8A, 0x00);
const QColor kFailureColour(0xD0, 0x30, 0x20);

QIcon lookIcon(TaskRowLook look, const QStyle* style) {
    switch (look) {
    case TaskRowLook::Connecting: return style->standardIcon(QStyle::SP_BrowserReload);
    case TaskRowLook::Downloading: return style->standardIcon(QStyle::SP_ArrowDown);
    case TaskRowLook::Finished: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case TaskRowLook::FinishedWithFailures: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TaskRowLook::FinishedWithNothing:
    case TaskRowLook::ConnectFailed: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case TaskRowLook::Plain: break;
    }
    return {};
}

}  // namespace

TaskListDelegate::TaskListDelegate(QObject* parent)
    : ShownTextDelegate([](int column, const QString& text) { return shownTaskCellText(static_cast<TaskCell>(column), text); },
                        parent) {}

namespace {

// The share of the task's bytes that arrived and were kept: the files it downloaded and, while
// one is in flight, what of it has come so far. Never more: a file that failed, a file started
// but not kept, a resumed task's earlier files or a pass still to come count for nothing, so a
// task that could not connect or lost its files never shows a full bar. Without listed sizes
// (a DVR that lists 0 KB) the share of its files downloaded stands in.
std::optional<int> keptPercent(const TaskProgress& progress) {
    if (progress.selectedKb > 0) {
        double kb = static_cast<double>(progress.kbDone);
        if (progress.phase == TaskPhase::Downloading && progress.fileTotalKb > 0)
            kb += std::clamp(progress.fileKb, 0, progress.fileTotalKb);
        return static_cast<int>(std::clamp(100.0 * kb / static_cast<double>(progress.selectedKb), 0.0, 100.0));
    }
    if (progress.fileCount <= 0) return std::nullopt;
    return static_cast<int>(std::clamp<std::int64_t>(100LL * progress.done / progress.fileCount, 0, 100));
}

}  // namespace

std::optional<int> TaskListDelegate::progressPercent(const QModelIndex& index) {
    const auto progress = progressOf(index);
    if (!progress) return std::nullopt;
    return keptPercent(*progress);
}

TaskRowLook TaskListDelegate::rowLook(const QModelIndex& index) {
    const auto progress = progressOf(index);
    if (!progress) return TaskRowLook::Plain;
    switch (progress->phase) {
    case TaskPhase::Connecting: return TaskRowLook::Connecting;
    case TaskPhase::Downloading: return TaskRowLook::Downloading;
    case TaskPhase::ConnectFailed: return TaskRowLook::ConnectFailed;
    case TaskPhase::Finished:
        if (filesMissing(*progress) == 0)
            return progress->unlistedChannels.empty() ? TaskRowLook::Finished : TaskRowLook::FinishedWithFailures;
        return progress->done > 0 ? TaskRowLook::FinishedWithFailures : TaskRowLook::FinishedWithNothing;
    }
    return TaskRowLook::Plain;
}

QString TaskListDelegate::shownText(const QModelIndex& index) const {
    const auto progress = progressOf(index);
    if (!progress) return ShownTextDelegate::shownText(index);
    if (index.column() == cellIndex(TaskCell::Progress) && inRetryPass(*progress))
        return QCoreApplication::translate("TaskListDelegate", "重新下载 %1/%2").arg(progress->retryEnded).arg(progress->retryFiles);
    // The bar's figure is the bar's: the stored cell keeps the share of the job's files started.
    if (index.column() == cellIndex(TaskCell::Progress))
        if (const auto kept = keptPercent(*progress)) return QStringLiteral("%1%").arg(*kept);
    return shownTaskCellText(static_cast<TaskCell>(index.column()), index.data(Qt::DisplayRole).toString(), *progress);
}

QString TaskListDelegate::barText(const QString& text, const QFontMetrics& metrics, int width) {
    QString oneLine = text;
    oneLine.replace(QLatin1Char(' '), QChar(QChar::Nbsp));
    if (metrics.horizontalAdvance(oneLine) <= width) return oneLine;
    // Too wide: the figures at the end ("1/3") say the most in a narrow column.
    const QString figures = text.section(QLatin1Char(' '), -1);
    if (metrics.horizontalAdvance(figures) <= width) return figures;
    return metrics.elidedText(oneLine, Qt::ElideLeft, width);
}

bool TaskListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    if (event && view && event->type() == QEvent::ToolTip && index.isValid() && rowToolTip_) {
        if (const QString tip = rowToolTip_(index.row()); !tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return ShownTextDelegate::helpEvent(event, view, option, index);
}

void TaskListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    ShownTextDelegate::initStyleOption(option, index);
    if (index.column() != cellIndex(TaskCell::State)) return;
    const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
    const QIcon icon = lookIcon(rowLook(index), style);
    if (icon.isNull()) return;
    option->icon = icon;
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(16, 16);
}

void TaskListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto percent = index.column() == cellIndex(TaskCell::Progress) ? progressPercent(index) : std::nullopt;
    if (!percent) {
        ShownTextDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // The row's selection and alternating background first, then the bar inside the cell.
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    QStyleOptionProgressBar bar;
    if (item.widget) bar.initFrom(item.widget);
    bar.state = option.state | QStyle::State_Horizontal;
    bar.direction = option.direction;
    bar.rect = option.rect.adjusted(1, 1, -1, -1);
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    // A finished task that lost files must not look like one that got them all.
    if (rowLook(index) == TaskRowLook::FinishedWithFailures) bar.palette.setColor(QPalette::Highlight, kWarningColour);
    if (rowLook(index) == TaskRowLook::FinishedWithNothing) bar.palette.setColor(QPalette::Highlight, kFailureColour);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = *percent;
    constexpr int kTextMargins = 4;
    bar.text = barText(shownText(index), option.fontMetrics, bar.rect.width() - kTextMargins);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, item.widget);
}

}  // namespace dvr
