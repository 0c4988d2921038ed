#include "app/TaskListSummary.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <chrono>

#include "app/ShownText.h"
#include "app/TaskListModel.h"
#include "engine/TaskCell.h"
#include "engine/TaskRegistry.h"
#include "engine/SlidingRate.h"

namespace dvr {

TaskListSummary summarizeTaskList(DownloadSession& session, const TaskListModel& list) {
    TaskListSummary summary;
    for (int index = 0; index < list.rowCount(); ++index) {
        const TaskRow* row = list.rowAt(index);
        const auto key = row ? taskKeyOfRow(*row) : std::nullopt;
        const auto progress = key ? session.progress(*key) : std::nullopt;
        if (progress && progress->phase == TaskPhase::Finished && progress->failed == 0) ++summary.finishedWithEveryFile;
        if (progress && progress->settled()) summary.settledKeys.push_back(*key);
        if (!progress || progress->settled()) continue;
        ++summary.running;
        summary.runningKeys.push_back(*key);
        summary.totalKbps += progress->rateKbps.value_or(0);
        summary.remainingKb += std::max(progress->remainingKb, 0);
        // Tasks run side by side, each at its own DVR's pace: the list is done when the last
        // of them is. Each from its row's own figures, so one task alone shows the same time
        // in its row and here.
        if (const auto seconds = secondsLeftAt(std::max(progress->remainingKb, 0), progress->rateKbps.value_or(0)))
            summary.secondsLeft = std::max(summary.secondsLeft.value_or(0), *seconds);
    }
    summary.stuckLibraryCalls = static_cast<int>(
        session.libraryCallsRunningFor(std::chrono::seconds(session.policy().stallSeconds)).size());
    return summary;
}

QString taskListSummaryText(const TaskListSummary& summary) {
    // A library call that never returns costs a thread, not the program: said, so that a
    // library (or DVR) that keeps doing it is noticed.
    const QString stuck = summary.stuckLibraryCalls == 0
                              ? QString()
                              : QCoreApplication::translate("TaskListSummary", "%1个库调用没有返回").arg(summary.stuckLibraryCalls);
    if (summary.running == 0) return stuck;
    QString text = QCoreApplication::translate("TaskListSummary", "%1个任务正在下载").arg(summary.running);
    text += QStringLiteral(" · %1 kbps").arg(summary.totalKbps);
    if (summary.secondsLeft)
        text += QStringLiteral(" · ") + QCoreApplication::translate("TaskListSummary", "剩余 %1").arg(shownSeconds(*summary.secondsLeft));
    if (!stuck.isEmpty()) text += QStringLiteral(" · ") + stuck;
    return text;
}

QString taskEndedText(const TaskProgress& task) {
    if (task.phase == TaskPhase::ConnectFailed) return QCoreApplication::translate("TaskListSummary", "连接失败");
    // Every listed file arrived, but the listing lacked channels: not a plain "done".
    const bool listingIncomplete = !task.unlistedChannels.empty();
    const char* format = filesMissing(task) == 0 && listingIncomplete
                             ? QT_TRANSLATE_NOOP("TaskListSummary", "列表不完整：已下载列出的 %1/%2 个文件")
                         : filesMissing(task) == 0 ? QT_TRANSLATE_NOOP("TaskListSummary", "下载完成：%1/%2 个文件")
                         : task.done > 0         ? QT_TRANSLATE_NOOP("TaskListSummary", "部分失败：%1/%2 个文件")
                                                 : QT_TRANSLATE_NOOP("TaskListSummary", "下载失败：%1/%2 个文件");
    QString text = QCoreApplication::translate("TaskListSummary", format).arg(task.done).arg(task.fileCount);
    if (task.failed > 0) text += QCoreApplication::translate("TaskListSummary", "，失败 %1").arg(task.failed);
    return text;
}

QString diskFloorMessage(const TaskSnapshot& task, const QString& floor) {
    const auto refused = std::count_if(task.files.begin(), task.files.end(), [](const FileStatus& file) {
        return file.outcome == FileOutcome::Failed && file.reason == FailureReason::DiskFloor;
    });
    if (refused == 0) return {};
    return QCoreApplication::translate("TaskListSummary",
                                       "%1个文件未下载：%2 所在磁盘的剩余空间将低于下限 %3。腾出空间后可用“重新下载失败文件”再试。")
        .arg(refused)
        .arg(QDir::toNativeSeparators(QString::fromStdString(task.outputFolder)), floor);
}

}  // namespace dvr
