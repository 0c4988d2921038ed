#include "app/DvrFetchApplication.h"

#include <exception>

// CMake passes the project's version; a compile outside it (the Windows syntax check) has none.
#if !defined(DVRFETCH_VERSION)
#define DVRFETCH_VERSION "unknown"
#endif

namespace dvr {

DvrFetchApplication::DvrFetchApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("dvrfetch");
    setOrganizationName("dvrfetch");
    setApplicationVersion(QStringLiteral(DVRFETCH_VERSION));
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
