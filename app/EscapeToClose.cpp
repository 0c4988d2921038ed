/*
 * Only an unmodified Esc closes the window. Shift+Esc and similar combinations return false,
 * leaving the event to the caller.
 */
#include "app/EscapeToClose.h"

#include <QKeyEvent>
#include <QWidget>

namespace dvr {

bool closeOnEscape(QWidget& window, const QKeyEvent& event) {
    if (event.key() != Qt::Key_Escape || event.modifiers() != Qt::NoModifier) return false;
    window.close();
    return true;
}

}  // namespace dvr
