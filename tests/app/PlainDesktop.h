#pragma once
// The picture programs' backdrop: a plain desktop behind their windows, since an X server
// without a desktop of its own shows black around them.

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace dvr::test {

class PlainDesktop final : public QWidget {
public:
    PlainDesktop() {
        setStyleSheet(QStringLiteral("background: #dfe4ea"));
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        show();  // first, so every window shown later lies above it
    }
};

}  // namespace dvr::test
