/*
 * Chooses the report's language from the ui/language setting, falling back to the system locale
 * name, which is read from Windows or from the POSIX environment variables.
 */
#include "cli/InterfaceLanguage.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace dvr::cli {

ReportLanguage interfaceLanguage(const std::string& setting, const std::string& systemLocale) {
    if (setting == "zh_CN") return ReportLanguage::Chinese;
    if (setting == "en") return ReportLanguage::English;
    // The rfind at position 0 is a prefix test, so "zh_CN.UTF-8" or "zh-CN" gives Chinese, while
    // "de_DE" or an empty name gives English.
    return systemLocale.rfind("zh", 0) == 0 ? ReportLanguage::Chinese : ReportLanguage::English;
}

std::string systemLocaleName() {
#ifdef _WIN32
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) {
        // The user's locale, as the desktop's system language is; its names are ASCII ("zh-CN").
        std::string ascii;
        for (const wchar_t* c = name; *c; ++c) ascii += static_cast<char>(*c);
        return ascii;
    }
    return {};
#else
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    return {};
#endif
}

}  // namespace dvr::cli
