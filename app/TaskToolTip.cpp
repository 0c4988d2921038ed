/*
 * Builds a task row's tool tip from a TaskSnapshot as translated lines joined by newlines. Each
 * helper returns an empty string when it has nothing to say, and that line is left out, so a task
 * with no such facts gets an empty tip. The lines keep a fixed order: the login failure (only for
 * a failed connection with a known problem), the file failures, the unlisted channels, the output
 * folder and the recordings' time span.
 */
#include "app/TaskToolTip.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <map>

#include "app/ShownReason.h"
#include "app/ShownText.h"

namespace dvr {

namespace {

QString translated(const char* source) { return QCoreApplication::translate("TaskToolTip", source); }

// "3 of 6 failed: transfer cut short (2), the DVR stopped sending (1)", in the order of the list
// of reasons; empty when nothing failed.
QString failureLine(const TaskSnapshot& task) {
    // An ordered map counts the failed files per reason, so reasons come out in FailureReason's
    // order; a reason without shown text appears as its bare count.
    std::map<FailureReason, int> failedBy;
    int failed = 0;
    for (const FileStatus& file : task.files) {
        if (file.outcome != FileOutcome::Failed) continue;
        ++failedBy[file.reason];
        ++failed;
    }
    if (failed == 0) return {};
    QStringList reasons;
    for (const auto& [reason, count] : failedBy) {
        const QString shown = shownFailureReason(reason);
        reasons << (shown.isEmpty() ? QString::number(count) : QStringLiteral("%1 (%2)").arg(shown).arg(count));
    }
    // Six files with three failed gives "6个文件中3个失败: " followed by the per-reason list.
    return translated(QT_TRANSLATE_NOOP("TaskToolTip", "%1个文件中%2个失败: %3")).arg(task.files.size()).arg(failed).arg(reasons.join(QStringLiteral(", ")));
}

// "Channels 2, 3 could not be listed: their recordings are not in this task"; empty when every
// channel was listed.
QString unlistedLine(const TaskProgress& task) {
    if (task.unlistedChannels.empty()) return {};
    return translated(QT_TRANSLATE_NOOP("TaskToolTip", "通道 %1 的录像未能全部列出（查询失败、超时或过多），这些录像不在这个任务中"))
        .arg(shownChannelList(task.unlistedChannels));
}

// Formats through the Chinese time text, then turns that into the interface language.
QString shownTime(const CivilTime& time) { return shownTimeText(QString::fromStdString(chineseTimeText(time))); }

}  // namespace

QString taskToolTip(const TaskSnapshot& task) {
    QStringList lines;
    if (task.phase == TaskPhase::ConnectFailed && task.loginFailure.problem != LoginProblem::None)
        lines << translated(QT_TRANSLATE_NOOP("TaskToolTip", "无法登录: %1")).arg(shownLoginFailure(task.loginFailure));
    if (const QString failures = failureLine(task); !failures.isEmpty()) lines << failures;
    if (const QString unlisted = unlistedLine(task); !unlisted.isEmpty()) lines << unlisted;
    if (!task.outputFolder.empty())
        lines << translated(QT_TRANSLATE_NOOP("TaskToolTip", "输出目录: %1")).arg(QDir::toNativeSeparators(QString::fromStdString(task.outputFolder)));
    // The span is shown only when both its first start and its last end are known.
    if (task.firstStart && task.lastEnd)
        lines << translated(QT_TRANSLATE_NOOP("TaskToolTip", "录像时间: %1 – %2")).arg(shownTime(*task.firstStart), shownTime(*task.lastEnd));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace dvr
