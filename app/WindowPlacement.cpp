/*
 * Sizes a window and centres it on the primary screen's available area, or only resizes it when
 * there is no primary screen.
 */
#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace dvr {

void centreOnDesktop(QWidget& window, const QSize& size) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen->availableGeometry()));
    else
        window.resize(size);
}

}  // namespace dvr
