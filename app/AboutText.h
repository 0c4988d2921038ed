#pragma once
// What 帮助 → 关于 tells: the program's version, the SDK library it talks through and the
// settings file it reads, so a user can say exactly what they run when asking for help.

#include <QString>

namespace dvr {

QString aboutText(const QString& version, const QString& sdkLibrary, const QString& settingsFile);

}  // namespace dvr
