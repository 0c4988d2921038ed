#pragma once
// What the user reads, in the interface language. The engine writes its cells and messages in
// Chinese and those stored texts stay as they are; the view shows them translated, formatted
// from the task's typed progress wherever a cell shows part of it.

#include <QString>

#include <string_view>
#include <vector>

#include "engine/DownloadTask.h"
#include "engine/TaskCell.h"

namespace dvr {

/// The translation context of every text below (the .ts files group them under it).
inline constexpr const char* kShownTextContext = "ShownText";

/// A task list caption, translated.
QString shownCaption(std::string_view utf8Caption);

/// A task cell's stored text as the view shows it ("下载完成" -> "Finished"). The time left is
/// not read back from its text: it is shown from the task's progress (below).
QString shownTaskCellText(TaskCell cell, const QString& stored);

/// A task cell as the view shows it, formatted from the task's typed progress where the
/// cell shows part of it (state, login, remaining time), else as shownTaskCellText above.
QString shownTaskCellText(TaskCell cell, const QString& stored, const TaskProgress& progress);

/// A number of seconds in the interface language ("1小时6分0秒", "6 min 0 s").
QString shownSeconds(std::int32_t seconds);

/// A cell of the new-task dialog's file list as the view shows it (times, "3通道").
QString shownFileListCellText(int column, const QString& stored);

/// A message box text built by the engine or the query ("查询个数:12", "请选择目录!!").
QString shownMessage(const QString& text);

/// "2008年6月2日9时5分0秒" in the interface language; other texts are returned as they are.
QString shownTimeText(const QString& stored);

/// Channel numbers (ascending) as a short list: "2, 3", "1–16", "1–4, 9".
QString shownChannelList(const std::vector<int>& channels);

}  // namespace dvr
