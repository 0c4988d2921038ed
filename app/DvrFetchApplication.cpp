#include "app/DvrFetchApplication.h"

#include <QFile>
#include <QIcon>

#include <exception>

// CMake passes the project's version; a compile outside it (the Windows syntax check) has none.
#if !defined(DVRFETCH_VERSION)
#define DVRFETCH_VERSION "unknown"
#endif

namespace dvr {

namespace {
// The program's icon as drawn at each size (built into the program from app/icons/dvrfetch.svg),
// so that the desktop picks a drawn image instead of scaling one. A build made without the
// drawing tools has none, and the desktop's blank icon stays.
QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/dvrfetch-%1.png").arg(size);
        if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
    }
    return icon;
}
}  // namespace

DvrFetchApplication::DvrFetchApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("dvrfetch");
    setOrganizationName("dvrfetch");
    setApplicationVersion(QStringLiteral(DVRFETCH_VERSION));
    // Every window, the tray icon and 关于 take it from here.
    setWindowIcon(programIcon());
}

bool DvrFetchApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        if (errorPrompt_) errorPrompt_->showError(error.what());
    } catch (...) {
        if (errorPrompt_) errorPrompt_->showError("Unknown error");
    }
    return false;
}

}  // namespace dvr
