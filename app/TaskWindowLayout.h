#pragma once
// The main window's size and place and the task list's column order and widths, kept in the
// settings between runs. Without saved values (or with values from another layout) the
// window keeps its built-in place and widths.

#include <QSettings>

namespace dvr {

class MainWindow;

/// Puts back what saveTaskWindowLayout stored. Call before the window is shown. Without a
/// stored layout the state column is first widened, if need be, to hold its longest state
/// text beside the state icon: the built-in width fits the Chinese texts, not every
/// translation of them. Whatever was stored, every shown column is then at least as wide as
/// its caption in the interface's language (widths saved under another language may not be).
void restoreTaskWindowLayout(const QSettings& settings, MainWindow& window);

/// Stores the window's geometry and the task list header's state.
void saveTaskWindowLayout(QSettings& settings, MainWindow& window);

}  // namespace dvr
