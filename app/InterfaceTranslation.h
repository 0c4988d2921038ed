#pragma once
// The interface language. The program's own texts are written in Chinese; an English
// translation is built into the program. The language comes from the setting `ui/language`
// ("zh_CN" or "en") or, without it, from the system: Chinese systems keep the Chinese texts,
// every other language gets English, which more of their users read.

#include <QLocale>
#include <QSettings>
#include <QString>
#include <QTranslator>

namespace dvr {

class InterfaceTranslation final {
    Q_DISABLE_COPY_MOVE(InterfaceTranslation)

public:
    static constexpr const char* kLanguageKey = "ui/language";
    static constexpr const char* kChinese = "zh_CN";
    static constexpr const char* kEnglish = "en";

    /// kChinese or kEnglish: the setting when it names one of them, else from `system`.
    static QString chooseLanguage(const QSettings& settings, const QLocale& system = QLocale::system());

    /// Installs the translation of `language` (and Qt's own, for its dialogs' buttons, when
    /// this system has it) into the application; removed again when this object goes.
    explicit InterfaceTranslation(const QString& language);
    ~InterfaceTranslation();

    const QString& language() const { return language_; }
    /// True when the program's own translation was found and installed.
    bool installed() const { return programInstalled_; }

private:
    QString language_;
    QTranslator program_;
    QTranslator qtBase_;
    bool programInstalled_ = false;
    bool qtBaseInstalled_ = false;
};

}  // namespace dvr
