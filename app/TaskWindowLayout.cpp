#include "app/TaskWindowLayout.h"

#include <QHeaderView>

#include "app/TForm1.h"

namespace dvr {

namespace {
constexpr const char* kGeometryKey = "mainWindow/geometry";
constexpr const char* kTaskListKey = "mainWindow/taskListHeader";
}  // namespace

void restoreTaskWindowLayout(const QSettings& settings, TForm1& window) {
    window.restoreGeometry(settings.value(kGeometryKey).toByteArray());
    QHeaderView& header = *window.taskView().header();
    header.restoreState(settings.value(kTaskListKey).toByteArray());
    // The identity column is never shown, whatever an edited settings file says.
    header.setSectionHidden(cellIndex(TaskCell::Identity), true);
}

void saveTaskWindowLayout(QSettings& settings, TForm1& window) {
    settings.setValue(kGeometryKey, window.saveGeometry());
    settings.setValue(kTaskListKey, window.taskView().header()->saveState());
}

}  // namespace dvr
