/*
 * Loads AppSettings from a QSettings INI store key by key. Each value falls back to the struct's
 * default, and a missing key gets that default written back. Numbers are kept only when they parse
 * and lie within a range. The encoding name is kept only when it is recognised. The password comes
 * from DVRFETCH_PASSWORD when that is set and non-empty, otherwise from login/password, and it is
 * never written back.
 */
#include "app/AppSettings.h"

#include <QStandardPaths>

namespace dvr {

namespace {
std::string readOrDefault(QSettings& settings, const char* key, const std::string& fallback) {
    // Only an absent key is written. A key that is present but empty returns the empty string
    // rather than the fallback.
    if (!settings.contains(key)) {
        settings.setValue(key, QString::fromStdString(fallback));
        return fallback;
    }
    return settings.value(key).toString().toStdString();
}

int readNumberOrDefault(QSettings& settings, const char* key, int fallback, int lowest, int highest) {
    bool ok = false;
    const int value = QString::fromStdString(readOrDefault(settings, key, std::to_string(fallback))).toInt(&ok);
    // Unparsable or out-of-range text yields the fallback but stays in the file. For example,
    // retries=abc or retries=500 with range 0..100 both give the default retry count.
    return ok && value >= lowest && value <= highest ? value : fallback;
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
    // A name we do not know keeps the platform's encoding rather than garbling every text.
    if (const auto encoding =
            parseSdkTextEncoding(readOrDefault(settings, "sdk/encoding", sdkTextEncodingName(sdk.encoding))))
        sdk.encoding = *encoding;

    TransferPolicy& transfer = result.transfer;
    transfer.retries = readNumberOrDefault(settings, "download/retries", transfer.retries, 0, 100);
    transfer.stallSeconds = readNumberOrDefault(settings, "download/stallSeconds", transfer.stallSeconds, 1, 86400);
    // Only the exact text false turns the check off. Any other value, such as no or 0, leaves it
    // on.
    transfer.checkComplete = readOrDefault(settings, "download/checkComplete", transfer.checkComplete ? "true" : "false") != "false";
    // The pause is stored as whole seconds: the default is cast to seconds for the write-back, and
    // values outside 0..3600 fall back to it.
    transfer.retryPause = std::chrono::seconds(readNumberOrDefault(
        settings, "download/retryPauseSeconds",
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(transfer.retryPause).count()), 0, 3600));

    result.account.user = readOrDefault(settings, "login/user", result.account.user);
    // The environment variable takes precedence over the file. With neither source, the password
    // LoginAccount starts with stays.
    if (const QByteArray fromEnvironment = qgetenv("DVRFETCH_PASSWORD"); !fromEnvironment.isEmpty())
        result.account.password = fromEnvironment.toStdString();
    else if (settings.contains("login/password"))
        result.account.password = settings.value("login/password").toString().toStdString();
    return result;
}

std::unique_ptr<QSettings> openAppSettings() {
    // A user-scope INI store named dvrfetch/dvrfetch, so its location follows QSettings'
    // per-platform config folder.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "dvrfetch", "dvrfetch");
}

}  // namespace dvr
