#pragma once
// What the file status window shows of a task as it stands: each selected file's state, the
// file in flight with its percentage, and why a file did not arrive. Plain data, so it is
// tested without the window.

#include <QString>

#include <vector>

#include "engine/TaskSnapshot.h"

namespace dvr {

struct FileStatusLine {
    QString path;    // the whole save path
    QString state;   // "已经下载", "正在下载 37%", "不完整", "未下载", in the interface language
    QString reason;  // why it failed or was skipped, in the interface language with its figures
    friend bool operator==(const FileStatusLine&, const FileStatusLine&) = default;
};

std::vector<FileStatusLine> fileStatusLines(const TaskSnapshot& task);

}  // namespace dvr
