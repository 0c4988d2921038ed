/*
 * Opens a folder in the desktop's file manager. On Windows and macOS it first tries to reveal a
 * given file that exists. It then falls back to the URL opener, which is QDesktopServices::openUrl
 * unless one is injected. When that opener returns false, the user is told through UserPrompt.
 */
#include "app/DesktopFolderOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace dvr {

DesktopFolderOpener::DesktopFolderOpener(UserPrompt& prompt, UrlOpener openUrl)
    : prompt_(prompt), openUrl_(openUrl ? std::move(openUrl) : UrlOpener(&QDesktopServices::openUrl)) {}

void DesktopFolderOpener::openFolder(const QString& folder, const QString& file) {
    const bool fileThere = !file.isEmpty() && QFileInfo::exists(file);
#if defined(Q_OS_WIN)
    // If the file is gone or explorer.exe cannot be started, control falls through to opening just
    // the folder.
    if (fileThere &&
        QProcess::startDetached(QStringLiteral("explorer.exe"),
                                {QStringLiteral("/select,%1").arg(QDir::toNativeSeparators(file))}))
        return;
#elif defined(Q_OS_MACOS)
    if (fileThere && QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), file})) return;
#else
    Q_UNUSED(fileThere);
#endif
    if (openUrl_(QUrl::fromLocalFile(folder))) return;
    prompt_.showMessage(QCoreApplication::translate("DesktopFolderOpener", "无法打开目录 %1：没有可以打开它的文件管理器。")
                            .arg(QDir::toNativeSeparators(folder))
                            .toStdString());
}

}  // namespace dvr
