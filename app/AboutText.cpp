/*
 * Builds the About text: a version line and a blank line, then one translated line each for the
 * SDK library and the settings file, with both paths shown in the platform's separators.
 */
#include "app/AboutText.h"

#include <QCoreApplication>
#include <QDir>

namespace dvr {

QString aboutText(const QString& version, const QString& sdkLibrary, const QString& settingsFile) {
    const auto line = [](const char* label, const QString& value) {
        return QCoreApplication::translate("AboutText", label).arg(value);
    };
    return QStringLiteral("dvrfetch %1\n\n").arg(version) +
           line(QT_TRANSLATE_NOOP("AboutText", "SDK 库: %1"), QDir::toNativeSeparators(sdkLibrary)) + '\n' +
           line(QT_TRANSLATE_NOOP("AboutText", "设置文件: %1"), QDir::toNativeSeparators(settingsFile));
}

}  // namespace dvr
