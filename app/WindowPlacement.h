#pragma once
// Where the secondary windows open: centred on the desktop, as they always have.

class QWidget;
class QSize;

namespace dvr {

/// Gives `window` the client size `size`, centred on the primary screen's available area.
void centreOnDesktop(QWidget& window, const QSize& size);

}  // namespace dvr
