#include "app/TaskListSummary.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

#include "app/ShownText.h"
#include "app/TaskListModel.h"
#include "engine/TaskCell.h"
#include "engine/TaskRegistry.h"

namespace dvr {

TaskRateAndRemaining rateAndRemainingOfRow(const TaskRow& row) {
    TaskRateAndRemaining figures;
    static const QRegularExpression rate(QStringLiteral("^(\\d+) kbps$"));
    if (const auto match = rate.match(QString::fromStdString(row.cellText(TaskCell::Rate))); match.hasMatch())
        figures.kbps = match.captured(1).toLongLong();
    static const QRegularExpression duration(QString::fromUtf8("^(?:(\\d+)小时)?(?:(\\d+)分)?(\\d+)秒$"));
    if (const auto match = duration.match(QString::fromStdString(row.cellText(TaskCell::RemainingTime)));
        match.hasMatch())
        figures.secondsLeft =
            match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
    return figures;
}

TaskListSummary summarizeTaskList(DownloadSession& session, const TaskListModel& list) {
    TaskListSummary summary;
    for (int index = 0; index < list.rowCount(); ++index) {
        const TaskRow* row = list.rowAt(index);
        const auto key = row ? taskKeyOfRow(*row) : std::nullopt;
        const auto snapshot = key ? session.snapshot(*key) : std::nullopt;
        if (snapshot && snapshot->phase == TaskPhase::Finished && snapshot->failed == 0) ++summary.finishedWithEveryFile;
        if (!snapshot || snapshot->settled()) continue;
        ++summary.running;
        summary.runningKeys.push_back(*key);
        const TaskRateAndRemaining figures = rateAndRemainingOfRow(*row);
        summary.totalKbps += figures.kbps;
        if (figures.secondsLeft) summary.secondsLeft = std::max(summary.secondsLeft.value_or(0), *figures.secondsLeft);
    }
    return summary;
}

QString taskListSummaryText(const TaskListSummary& summary) {
    if (summary.running == 0) return {};
    QString text = QCoreApplication::translate("TaskListSummary", "%1个任务正在下载").arg(summary.running);
    text += QStringLiteral(" · %1 kbps").arg(summary.totalKbps);
    if (summary.secondsLeft) {
        const std::int32_t seconds = *summary.secondsLeft;
        QString stored;
        if (seconds >= 3600) stored += QString::number(seconds / 3600) + QString::fromUtf8("小时");
        if (seconds % 3600 >= 60) stored += QString::number(seconds % 3600 / 60) + QString::fromUtf8("分");
        stored += QString::number(seconds % 60) + QString::fromUtf8("秒");
        text += QStringLiteral(" · ") + QCoreApplication::translate("TaskListSummary", "剩余 %1").arg(shownDuration(stored));
    }
    return text;
}

QString taskEndedText(const TaskSnapshot& task) {
    if (task.phase == TaskPhase::ConnectFailed) return QCoreApplication::translate("TaskListSummary", "连接失败");
    QString text = QCoreApplication::translate("TaskListSummary", "下载完成：%1/%2 个文件").arg(task.done).arg(task.fileCount);
    if (task.failed > 0) text += QCoreApplication::translate("TaskListSummary", "，失败 %1").arg(task.failed);
    return text;
}

}  // namespace dvr
