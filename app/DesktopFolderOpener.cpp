#include "app/DesktopFolderOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace dvr {

void DesktopFolderOpener::openFolder(const QString& folder, const QString& file) {
    const bool fileThere = !file.isEmpty() && QFileInfo::exists(file);
#if defined(Q_OS_WIN)
    if (fileThere &&
        QProcess::startDetached(QStringLiteral("explorer.exe"),
                                {QStringLiteral("/select,%1").arg(QDir::toNativeSeparators(file))}))
        return;
#elif defined(Q_OS_MACOS)
    if (fileThere && QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), file})) return;
#else
    Q_UNUSED(fileThere);
#endif
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace dvr
