#pragma once
// Esc closes the program's secondary windows as it closes a dialog; they are plain windows,
// which Qt gives no such key.

class QKeyEvent;
class QWidget;

namespace dvr {

/// Closes `window` when `event` is a plain Esc; true when it did.
bool closeOnEscape(QWidget& window, const QKeyEvent& event);

}  // namespace dvr
