#include "app/TaskListDelegate.h"

#include <algorithm>

#include <QApplication>
#include <QStyleOptionProgressBar>
#include <QPainter>
#include <QStyle>

#include "app/ShownText.h"
#include "engine/TaskCell.h"

namespace dvr {

namespace {

QString stored(const QModelIndex& index, TaskCell cell) {
    return index.siblingAtColumn(cellIndex(cell)).data(Qt::DisplayRole).toString();
}

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QIcon lookIcon(TaskRowLook look, const QStyle* style) {
    switch (look) {
    case TaskRowLook::Connecting: return style->standardIcon(QStyle::SP_BrowserReload);
    case TaskRowLook::Downloading: return style->standardIcon(QStyle::SP_ArrowDown);
    case TaskRowLook::Finished: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case TaskRowLook::FinishedWithFailures: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TaskRowLook::ConnectFailed: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case TaskRowLook::Plain: break;
    }
    return {};
}

}  // namespace

TaskListDelegate::TaskListDelegate(QObject* parent)
    : ShownTextDelegate([](int column, const QString& text) { return shownTaskCellText(static_cast<TaskCell>(column), text); },
                        parent) {}

std::optional<int> TaskListDelegate::progressPercent(const QString& text) {
    if (!text.endsWith(QLatin1Char('%'))) return std::nullopt;
    bool isNumber = false;
    const int percent = text.chopped(1).toInt(&isNumber);
    if (!isNumber) return std::nullopt;
    return std::clamp(percent, 0, 100);
}

TaskRowLook TaskListDelegate::rowLook(const QModelIndex& index) {
    const QString state = stored(index, TaskCell::State);
    if (state == fromView(TaskState::Connecting)) return TaskRowLook::Connecting;
    if (state == fromView(TaskState::Downloading)) return TaskRowLook::Downloading;
    if (state == fromView(TaskState::ConnectFailed)) return TaskRowLook::ConnectFailed;
    if (state == fromView(TaskState::Finished))
        return stored(index, TaskCell::FailedCount).toInt() > 0 ? TaskRowLook::FinishedWithFailures : TaskRowLook::Finished;
    return TaskRowLook::Plain;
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
    const auto percent = index.column() == cellIndex(TaskCell::Progress)
                             ? progressPercent(index.data(Qt::DisplayRole).toString())
                             : std::nullopt;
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
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = *percent;
    bar.text = shownText(index);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, item.widget);
}

}  // namespace dvr
