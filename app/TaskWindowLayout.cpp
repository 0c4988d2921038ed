#include "app/TaskWindowLayout.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>

#include "app/ShownText.h"
#include "app/MainWindow.h"

namespace dvr {

namespace {
constexpr const char* kGeometryKey = "mainWindow/geometry";
constexpr const char* kTaskListKey = "mainWindow/taskListHeader";
constexpr int kStateIconRoom = 16 + 16;  // the icon and the margins around it and the text

void fitStateColumnToItsTexts(MainWindow& window) {
    QHeaderView& header = *window.taskView().header();
    const QFontMetrics metrics = window.taskView().fontMetrics();
    const int state = cellIndex(TaskCell::State);
    int needed = header.sectionSize(state);
    for (const std::string_view text :
         {TaskState::Connecting, TaskState::Downloading, TaskState::ConnectFailed, TaskState::Finished}) {
        const QString shown = shownTaskCellText(TaskCell::State, QString::fromUtf8(text.data(), qsizetype(text.size())));
        needed = std::max(needed, metrics.horizontalAdvance(shown) + kStateIconRoom);
    }
    header.resizeSection(state, needed);
}

}  // namespace

void restoreTaskWindowLayout(const QSettings& settings, MainWindow& window) {
    window.restoreGeometry(settings.value(kGeometryKey).toByteArray());
    fitStateColumnToItsTexts(window);
    QHeaderView& header = *window.taskView().header();
    header.restoreState(settings.value(kTaskListKey).toByteArray());
    // The identity column is never shown, whatever an edited settings file says.
    header.setSectionHidden(cellIndex(TaskCell::Identity), true);
}

void saveTaskWindowLayout(QSettings& settings, MainWindow& window) {
    settings.setValue(kGeometryKey, window.saveGeometry());
    settings.setValue(kTaskListKey, window.taskView().header()->saveState());
}

}  // namespace dvr
