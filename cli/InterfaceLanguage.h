#pragma once
// The language of what the command line writes for people to read later (the sync report's
// page): the desktop's choice, so both front ends speak alike. The setting ui/language
// ("zh_CN" or "en") when it names one, else the system's: Chinese systems get Chinese, every
// other language English.

#include <string>

#include "sync/SyncReportPage.h"

namespace dvr::cli {

/// `setting` is ui/language as written; `systemLocale` a locale name ("zh_CN.UTF-8", "de_DE")
/// or, on Windows, the user's locale's name ("zh-CN").
ReportLanguage interfaceLanguage(const std::string& setting, const std::string& systemLocale);

/// The system's locale name: LC_ALL, LC_MESSAGES or LANG (the first one set) on POSIX, the
/// user's locale on Windows.
std::string systemLocaleName();

}  // namespace dvr::cli
