#include "app/AppSettings.h"

#include <QStandardPaths>

namespace dvr {

namespace {
std::string readOrDefault(QSettings& settings, const char* key, const std::string& fallback) {
    if (!settings.contains(key)) {
        settings.setValue(key, QString::fromStdString(fallback));
        return fallback;
    }
    return settings.value(key).toString().toStdString();
}
}  // namespace

AppSettings AppSettings::load(QSettings& settings) {
    AppSettings result;
    SdkLibrarySettings& sdk = result.sdk;
    sdk.libraryPath = readOrDefault(settings, "sdk/library", sdk.libraryPath);
    sdk.initialiseSymbol = readOrDefault(settings, "sdk/symbols/initialise", sdk.initialiseSymbol);
    sdk.loginSymbol = readOrDefault(settings, "sdk/symbols/login", sdk.loginSymbol);
    sdk.logoutSymbol = readOrDefault(settings, "sdk/symbols/logout", sdk.logoutSymbol);
    sdk.channelNamesSymbol = readOrDefault(settings, "sdk/symbols/channelNames", sdk.channelNamesSymbol);
    sdk.recordFilesSymbol = readOrDefault(settings, "sdk/symbols/recordFiles", sdk.recordFilesSymbol);
    sdk.downloadSymbol = readOrDefault(settings, "sdk/symbols/download", sdk.downloadSymbol);
    sdk.stopDownloadSymbol = readOrDefault(settings, "sdk/symbols/stopDownload", sdk.stopDownloadSymbol);

    result.account.user = readOrDefault(settings, "login/user", result.account.user);
    if (const QByteArray fromEnvironment = qgetenv("DVRFETCH_PASSWORD"); !fromEnvironment.isEmpty())
        result.account.password = fromEnvironment.toStdString();
    else if (settings.contains("login/password"))
        result.account.password = settings.value("login/password").toString().toStdString();
    return result;
}

std::unique_ptr<QSettings> openAppSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "dvrfetch", "dvrfetch");
}

}  // namespace dvr
