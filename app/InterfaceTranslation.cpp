/*
 * Picks the interface language and installs the program's and Qt's translators into the
 * application for one object's lifetime, removing on destruction only those whose install
 * succeeded.
 */
#include "app/InterfaceTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace dvr {

QString InterfaceTranslation::chooseLanguage(const QSettings& settings, const QLocale& system) {
    const QString chosen = settings.value(kLanguageKey).toString();
    // Any other stored value, empty or "de" alike, falls back to the system language.
    if (chosen == QLatin1String(kChinese) || chosen == QLatin1String(kEnglish)) return chosen;
    return system.language() == QLocale::Chinese ? QString(kChinese) : QString(kEnglish);
}

InterfaceTranslation::InterfaceTranslation(const QString& language) : language_(language) {
    // The source texts are Chinese: only other languages need the program's translation.
    if (language_ != QLatin1String(kChinese)) {
        // installTranslator is tried only when load succeeded.
        programInstalled_ = program_.load(QStringLiteral(":/i18n/dvrfetch_%1.qm").arg(language_)) &&
                            QCoreApplication::installTranslator(&program_);
    }
    // Qt's own translation is loaded for Chinese as well.
    if (qtBase_.load(QStringLiteral("qtbase_%1").arg(language_), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        qtBaseInstalled_ = QCoreApplication::installTranslator(&qtBase_);
}

InterfaceTranslation::~InterfaceTranslation() {
    if (programInstalled_) QCoreApplication::removeTranslator(&program_);
    if (qtBaseInstalled_) QCoreApplication::removeTranslator(&qtBase_);
}

}  // namespace dvr
