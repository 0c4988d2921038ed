#include "app/FileStatusLines.h"

#include <algorithm>

#include "app/ShownReason.h"
#include "app/ShownText.h"

namespace dvr {

namespace {

QString shown(const char* stored) { return shownMessage(QString::fromUtf8(stored)); }

}  // namespace

std::vector<FileStatusLine> fileStatusLines(const TaskSnapshot& task) {
    std::vector<FileStatusLine> lines;
    lines.reserve(task.files.size());
    for (std::size_t i = 0; i < task.files.size(); ++i) {
        const FileStatus& file = task.files[i];
        FileStatusLine line{QString::fromStdString(file.name), {}, shownFailureReason(file)};
        if (file.outcome == FileOutcome::Downloaded) {
            line.state = shown("已经下载");
        } else if (static_cast<std::int32_t>(i) == task.inFlight) {
            const int percent =
                task.inFlightTotalKb > 0 ? std::clamp(static_cast<int>(100LL * task.inFlightKb / task.inFlightTotalKb), 0, 100) : 0;
            line.state = shown("正在下载") + QStringLiteral(" %1%").arg(percent);
            line.reason.clear();  // fetched again: an earlier attempt's reason no longer holds
        } else if (file.outcome == FileOutcome::Failed && file.incomplete()) {
            // A cut or stalled file left a partial file behind: "不完整" says so rather than "未下载".
            line.state = shown("不完整");
        } else {
            line.state = shown("未下载");
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace dvr
