#include "app/ShownText.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <vector>

#include "app/NetFileListModel.h"

namespace dvr {

namespace {

// Texts that reach the screen as data (from the engine, the query, the demo). lupdate finds
// them here; they are looked up by their text when shown.
[[maybe_unused]] constexpr const char* kFixedTexts[] = {
    QT_TRANSLATE_NOOP("ShownText", "状态"),
    QT_TRANSLATE_NOOP("ShownText", "主机IP"),
    QT_TRANSLATE_NOOP("ShownText", "主机端口"),
    QT_TRANSLATE_NOOP("ShownText", "下载通道"),
    QT_TRANSLATE_NOOP("ShownText", "连接状态"),
    QT_TRANSLATE_NOOP("ShownText", "下载进度"),
    QT_TRANSLATE_NOOP("ShownText", "总下载个数"),
    QT_TRANSLATE_NOOP("ShownText", "已经下载个数"),
    QT_TRANSLATE_NOOP("ShownText", "失败个数"),
    QT_TRANSLATE_NOOP("ShownText", "速率"),
    QT_TRANSLATE_NOOP("ShownText", "剩余时间"),
    QT_TRANSLATE_NOOP("ShownText", "总大小"),
    QT_TRANSLATE_NOOP("ShownText", "正在连接"),
    QT_TRANSLATE_NOOP("ShownText", "正在下载"),
    QT_TRANSLATE_NOOP("ShownText", "连接失败"),
    QT_TRANSLATE_NOOP("ShownText", "下载完成"),
    QT_TRANSLATE_NOOP("ShownText", "成功"),
    QT_TRANSLATE_NOOP("ShownText", "失败"),
    QT_TRANSLATE_NOOP("ShownText", "选择"),
    QT_TRANSLATE_NOOP("ShownText", "开始时间"),
    QT_TRANSLATE_NOOP("ShownText", "结束时间"),
    QT_TRANSLATE_NOOP("ShownText", "文件大小"),
    QT_TRANSLATE_NOOP("ShownText", "通道号"),
    QT_TRANSLATE_NOOP("ShownText", "请选择目录!!"),
    QT_TRANSLATE_NOOP("ShownText", "无法连接前端主机，请检查网络"),
    QT_TRANSLATE_NOOP("ShownText", "是否删除下载"),
    QT_TRANSLATE_NOOP("ShownText", "消息"),
    QT_TRANSLATE_NOOP("ShownText", "已经下载"),
    QT_TRANSLATE_NOOP("ShownText", "不完整"),
    QT_TRANSLATE_NOOP("ShownText", "未下载"),
    QT_TRANSLATE_NOOP("ShownText", "选择目录"),
    QT_TRANSLATE_NOOP("ShownText", "主机端口无效"),
    QT_TRANSLATE_NOOP("ShownText", "已完整下载到所选目录"),
};

// Texts with numbers or addresses in them: the stored text is matched against the source
// pattern and the pieces are put into the translated one.
constexpr std::array kPatterns = {
    QT_TRANSLATE_NOOP("ShownText", "查询个数:%1"),
    QT_TRANSLATE_NOOP("ShownText", "%1通道"),
    QT_TRANSLATE_NOOP("ShownText", "%1 M"),
    QT_TRANSLATE_NOOP("ShownText", " - 演示模式 %1"),
    QT_TRANSLATE_NOOP("ShownText", "%1个任务正在下载，退出后停止下载。"),
    QT_TRANSLATE_NOOP("ShownText", "端口 %1 已被占用，演示用的模拟录像机改在端口 %2 上。"),
};

QString lookUp(const char* source) { return QCoreApplication::translate(kShownTextContext, source); }

QString lookUp(const QString& source) { return lookUp(source.toUtf8().constData()); }

// "%1通道" -> ^(.+?)通道$ ; a place holder that appears twice must match the same text twice.
QRegularExpression patternExpression(const QString& source) {
    static const QRegularExpression placeHolder(QStringLiteral("%(\\d)"));
    QString expression = QStringLiteral("^");
    qsizetype last = 0;
    QList<int> seen;
    for (auto match = placeHolder.globalMatch(source); match.hasNext();) {
        const auto found = match.next();
        expression += QRegularExpression::escape(source.mid(last, found.capturedStart() - last));
        const int number = found.captured(1).toInt();
        expression += seen.contains(number) ? QStringLiteral("\\%1").arg(seen.indexOf(number) + 1) : QStringLiteral("(.+?)");
        if (!seen.contains(number)) seen.push_back(number);
        last = found.capturedEnd();
    }
    expression += QRegularExpression::escape(source.mid(last)) + QStringLiteral("$");
    return QRegularExpression(expression);
}

// The text in the interface language when it matches one of the patterns; nullopt otherwise.
std::optional<QString> fromPattern(const QString& stored) {
    // Built once: this runs for cells on every paint.
    static const std::vector<QRegularExpression> expressions = [] {
        std::vector<QRegularExpression> built;
        for (const char* source : kPatterns) built.push_back(patternExpression(QString::fromUtf8(source)));
        return built;
    }();
    for (std::size_t pattern = 0; pattern < kPatterns.size(); ++pattern) {
        const char* source = kPatterns[pattern];
        const auto match = expressions[pattern].match(stored);
        if (!match.hasMatch()) continue;
        QString shown = lookUp(source);
        for (int piece = 1; piece <= match.lastCapturedIndex(); ++piece) shown = shown.arg(match.captured(piece));
        return shown;
    }
    return std::nullopt;
}

}  // namespace

QString shownCaption(std::string_view utf8Caption) {
    if (utf8Caption.empty()) return {};
    return lookUp(QString::fromUtf8(utf8Caption.data(), static_cast<qsizetype>(utf8Caption.size())));
}

QString shownTimeText(const QString& stored) {
    static const QRegularExpression time(QString::fromUtf8("^(\\d+)年(\\d+)月(\\d+)日(\\d+)时(\\d+)分(\\d+)秒$"));
    const auto match = time.match(stored);
    if (!match.hasMatch()) return stored;
    const char* source = QT_TRANSLATE_NOOP("ShownText", "%1年%2月%3日%4时%5分%6秒");
    const QString format = lookUp(source);
    // Untranslated, the stored text is already what the user reads (and it is what the file
    // names carry, without leading zeros).
    if (format == QString::fromUtf8(source)) return stored;
    // Other languages write times in columns: two digits line them up.
    QString shown = format.arg(match.captured(1));
    for (int field = 2; field <= 6; ++field) shown = shown.arg(match.captured(field).toInt(), 2, 10, QLatin1Char('0'));
    return shown;
}

QString shownSeconds(std::int32_t seconds) {
    // The units the engine's text leaves out (hours and minutes of 0) stay out here too. Each
    // unit is translated on its own (its translation carries its own spacing).
    const std::int32_t hours = seconds / 3600;
    const std::int32_t minutes = (seconds - hours * 3600) / 60;
    QString shown;
    if (hours != 0) shown += lookUp(QT_TRANSLATE_NOOP("ShownText", "%1小时")).arg(hours);
    if (minutes != 0) shown += lookUp(QT_TRANSLATE_NOOP("ShownText", "%1分")).arg(minutes);
    shown += lookUp(QT_TRANSLATE_NOOP("ShownText", "%1秒")).arg(seconds - hours * 3600 - minutes * 60);
    return shown.trimmed();
}

QString shownChannelList(const std::vector<int>& channels) {
    // Sixty-four channels that did not answer read as one range, not as a line of numbers.
    QStringList parts;
    for (std::size_t first = 0; first < channels.size();) {
        std::size_t last = first;
        while (last + 1 < channels.size() && channels[last + 1] == channels[last] + 1) ++last;
        if (last - first >= 2) {
            parts << QStringLiteral("%1–%2").arg(channels[first]).arg(channels[last]);
        } else {
            for (std::size_t i = first; i <= last; ++i) parts << QString::number(channels[i]);
        }
        first = last + 1;
    }
    return parts.join(QStringLiteral(", "));
}

QString shownTaskCellText(TaskCell cell, const QString& stored, const TaskProgress& progress) {
    if (stored.isEmpty()) return stored;
    switch (cell) {
    case TaskCell::State:
        // The engine has one end state; a task short of files says so at a glance.
        if (progress.phase == TaskPhase::Finished && filesMissing(progress) > 0)
            return progress.done > 0 ? lookUp(QT_TRANSLATE_NOOP("ShownText", "部分失败"))
                                     : lookUp(QT_TRANSLATE_NOOP("ShownText", "下载失败"));
        // Every listed file came, but channels were missing from the listing: not plainly done.
        if (progress.phase == TaskPhase::Finished && !progress.unlistedChannels.empty())
            return lookUp(QT_TRANSLATE_NOOP("ShownText", "列表不全"));
        return lookUp(QString::fromUtf8(phaseText(progress.phase).data()));
    case TaskCell::LoginState:
        if (!progress.loggedIn) return stored;
        return lookUp(*progress.loggedIn ? QT_TRANSLATE_NOOP("ShownText", "成功") : QT_TRANSLATE_NOOP("ShownText", "失败"));
    case TaskCell::RemainingTime: return progress.remainingSeconds ? shownSeconds(*progress.remainingSeconds) : stored;
    default: return shownTaskCellText(cell, stored);
    }
}

QString shownTaskCellText(TaskCell cell, const QString& stored) {
    if (stored.isEmpty()) return stored;
    switch (cell) {
    case TaskCell::State:
    case TaskCell::LoginState: return lookUp(stored);
    case TaskCell::Channel: return stored == QString::fromUtf8("全") ? lookUp(QT_TRANSLATE_NOOP("ShownText", "全")) : stored;
    // The time left is shown from the task's number (above); a row without one shows what
    // it holds rather than reading a number back out of a text.
    case TaskCell::TotalSize: return fromPattern(stored).value_or(stored);
    default: return stored;
    }
}

QString shownFileListCellText(int column, const QString& stored) {
    switch (static_cast<FileListCell>(column)) {
    case FileListCell::StartTime:
    case FileListCell::EndTime: return shownTimeText(stored);
    case FileListCell::Channel: return fromPattern(stored).value_or(stored);
    case FileListCell::SizeKb: return stored.isEmpty() ? stored : stored + QStringLiteral(" KB");  // the listing's unit
    default: return stored;
    }
}

QString shownMessage(const QString& text) {
    // A message of several lines (a failed login and its reason) is shown line by line.
    if (text.contains(QLatin1Char('\n'))) {
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& line : lines) line = shownMessage(line);
        return lines.join(QLatin1Char('\n'));
    }
    if (auto shown = fromPattern(text)) return *shown;
    return lookUp(text);
}

}  // namespace dvr
