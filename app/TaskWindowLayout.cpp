#include "app/TaskWindowLayout.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>

#include <algorithm>

#include "app/ShownText.h"
#include "app/MainWindow.h"

namespace dvr {

namespace {
constexpr const char* kGeometryKey = "mainWindow/geometry";
constexpr const char* kTaskListKey = "mainWindow/taskListHeader";
constexpr int kStateIconRoom = 16 + 16;  // the icon and the margins around it and the text
constexpr int kCaptionSlack = 8;         // room a style may take beyond its header margins

void fitStateColumnToItsTexts(MainWindow& window) {
    QHeaderView& header = *window.taskView().header();
    const QFontMetrics metrics = window.taskView().fontMetrics();
    const int state = cellIndex(TaskCell::State);
    int needed = header.sectionSize(state);
    // The engine's four states and the ends the window tells apart ("Partly failed").
    for (const std::string_view text : {TaskState::Connecting, TaskState::Downloading, TaskState::ConnectFailed,
                                        TaskState::Finished, std::string_view("部分失败"), std::string_view("下载失败"),
                                        std::string_view("列表不全")}) {
        const QString shown = shownTaskCellText(TaskCell::State, QString::fromUtf8(text.data(), qsizetype(text.size())));
        needed = std::max(needed, metrics.horizontalAdvance(shown) + kStateIconRoom);
    }
    header.resizeSection(state, needed);
    // A time left of hours must show whole ("1小时13分…" says nothing useful).
    const int remaining = cellIndex(TaskCell::RemainingTime);
    const int longest = metrics.horizontalAdvance(shownSeconds(99 * 3600 + 59 * 60 + 59)) + kStateIconRoom;
    header.resizeSection(remaining, std::max(header.sectionSize(remaining), longest));
}

// Widths saved under one interface language may be too narrow for the captions of another
// ("Downlo…"): every shown column is made wide enough for its caption in this one.
void fitColumnsToTheirCaptions(MainWindow& window) {
    QHeaderView& header = *window.taskView().header();
    const QFontMetrics metrics = header.fontMetrics();
    const int margins = 2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header) + kCaptionSlack;
    const QAbstractItemModel* model = header.model();
    if (!model) return;
    for (int section = 0; section < header.count(); ++section) {
        if (header.isSectionHidden(section)) continue;
        const QString caption = model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        const int needed = metrics.horizontalAdvance(caption) + margins;
        if (header.sectionSize(section) < needed) header.resizeSection(section, needed);
    }
}

}  // namespace

void restoreTaskWindowLayout(const QSettings& settings, MainWindow& window) {
    window.restoreGeometry(settings.value(kGeometryKey).toByteArray());
    fitStateColumnToItsTexts(window);
    QHeaderView& header = *window.taskView().header();
    header.restoreState(settings.value(kTaskListKey).toByteArray());
    // The identity column is never shown, whatever an edited settings file says.
    header.setSectionHidden(cellIndex(TaskCell::Identity), true);
    fitColumnsToTheirCaptions(window);
}

void saveTaskWindowLayout(QSettings& settings, MainWindow& window) {
    settings.setValue(kGeometryKey, window.saveGeometry());
    settings.setValue(kTaskListKey, window.taskView().header()->saveState());
}

}  // namespace dvr
