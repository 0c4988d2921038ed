#include "config/SettingsFile.h"

#include <QSettings>
#include <QString>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "config/AccountKey.h"

namespace dvr {

namespace {

constexpr const char* kAccountsGroup = "accounts";
constexpr const char* kPasswordEnvironment = "DVRFETCH_PASSWORD";

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string utf8(const QString& text) { return text.toStdString(); }

QString accountKey(const std::string& address, const char* field) {
    return QString::fromLatin1(kAccountsGroup) + '/' + QString::fromStdString(encodeAccountKey(address)) + '/' +
           QLatin1String(field);
}

std::filesystem::path filePath(const QSettings& settings) {
    return std::filesystem::u8path(settings.fileName().toStdString());
}

// Creates the file empty and private before QSettings writes it for the first time, so the
// passwords it will hold are never readable by others, not even for a moment.
void createPrivately(const std::filesystem::path& file) {
    std::error_code ignored;
    if (std::filesystem::exists(file, ignored)) return;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
#if !defined(_WIN32)
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (descriptor >= 0) ::close(descriptor);
#endif
}

// QSettings replaces the file on every write; whatever mode the new file got, it is the
// owner's only again afterwards.
void restrictToOwner(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
}

}  // namespace

struct SettingsFile::Store {
    QSettings settings;
    bool unsaved = false;

    Store() : settings(QSettings::IniFormat, QSettings::UserScope, "dvrfetch", "dvrfetch") {}
    explicit Store(const std::string& path) : settings(text(path), QSettings::IniFormat) {}

    std::string readOrDefault(const char* key, const std::string& fallback, bool writeMissing) {
        if (!settings.contains(key)) {
            if (writeMissing) {
                settings.setValue(key, text(fallback));
                unsaved = true;
            }
            return fallback;
        }
        return utf8(settings.value(key).toString());
    }

    int readNumberOrDefault(const char* key, int fallback, int lowest, int highest, bool writeMissing) {
        bool ok = false;
        const int value = text(readOrDefault(key, std::to_string(fallback), writeMissing)).toInt(&ok);
        return ok && value >= lowest && value <= highest ? value : fallback;
    }

    LoginAccount defaultAccount() const {
        LoginAccount account;
        if (settings.contains("login/user")) account.user = utf8(settings.value("login/user").toString());
        if (const QString fromEnvironment = qEnvironmentVariable(kPasswordEnvironment); !fromEnvironment.isEmpty())
            account.password = utf8(fromEnvironment);
        else if (settings.contains("login/password"))
            account.password = utf8(settings.value("login/password").toString());
        return account;
    }

    void save() {
        const std::filesystem::path file = filePath(settings);
        createPrivately(file);
        settings.sync();
        restrictToOwner(file);
        unsaved = false;
        if (settings.status() != QSettings::NoError)
            throw SettingsError("cannot write the settings file " + settings.fileName().toStdString());
    }
};

SettingsFile::SettingsFile() : store_(std::make_unique<Store>()) {}

SettingsFile::SettingsFile(const std::string& path) : store_(std::make_unique<Store>(path)) {}

SettingsFile::~SettingsFile() {
    try {
        std::lock_guard lock(mutex_);
        if (store_->unsaved) store_->save();
    } catch (...) {
    }
}

std::string SettingsFile::path() const { return utf8(store_->settings.fileName()); }

AppSettings SettingsFile::load(bool writeMissingDefaults) {
    std::lock_guard lock(mutex_);
    Store& store = *store_;
    AppSettings result;
    SdkLibrarySettings& sdk = result.sdk;
    const bool write = writeMissingDefaults;
    sdk.libraryPath = store.readOrDefault("sdk/library", sdk.libraryPath, write);
    sdk.initialiseSymbol = store.readOrDefault("sdk/symbols/initialise", sdk.initialiseSymbol, write);
    sdk.loginSymbol = store.readOrDefault("sdk/symbols/login", sdk.loginSymbol, write);
    sdk.logoutSymbol = store.readOrDefault("sdk/symbols/logout", sdk.logoutSymbol, write);
    sdk.channelNamesSymbol = store.readOrDefault("sdk/symbols/channelNames", sdk.channelNamesSymbol, write);
    sdk.recordFilesSymbol = store.readOrDefault("sdk/symbols/recordFiles", sdk.recordFilesSymbol, write);
    sdk.downloadSymbol = store.readOrDefault("sdk/symbols/download", sdk.downloadSymbol, write);
    sdk.stopDownloadSymbol = store.readOrDefault("sdk/symbols/stopDownload", sdk.stopDownloadSymbol, write);
    // A name we do not know keeps the platform's encoding rather than garbling every text.
    if (const auto encoding = parseSdkTextEncoding(store.readOrDefault("sdk/encoding", sdkTextEncodingName(sdk.encoding), write)))
        sdk.encoding = *encoding;

    TransferPolicy& transfer = result.transfer;
    transfer.retries = store.readNumberOrDefault("download/retries", transfer.retries, 0, 100, write);
    transfer.stallSeconds = store.readNumberOrDefault("download/stallSeconds", transfer.stallSeconds, 1, 86400, write);
    transfer.checkComplete =
        store.readOrDefault("download/checkComplete", transfer.checkComplete ? "true" : "false", write) != "false";
    transfer.retryPause = std::chrono::seconds(store.readNumberOrDefault(
        "download/retryPauseSeconds",
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(transfer.retryPause).count()), 0, 3600,
        write));

    const LoginAccount defaults;
    store.readOrDefault("login/user", defaults.user, write);
    result.account = store.defaultAccount();
    if (store.unsaved) store.save();
    return result;
}

LoginAccount SettingsFile::defaultAccount() const {
    std::lock_guard lock(mutex_);
    return store_->defaultAccount();
}

LoginAccount SettingsFile::accountFor(const std::string& address) const {
    if (auto own = storedAccount(address)) return *own;
    return defaultAccount();
}

std::optional<LoginAccount> SettingsFile::storedAccount(const std::string& address) const {
    std::lock_guard lock(mutex_);
    const QSettings& settings = store_->settings;
    const QString userKey = accountKey(address, "user");
    if (address.empty() || !settings.contains(userKey)) return std::nullopt;
    return LoginAccount{utf8(settings.value(userKey).toString()),
                        utf8(settings.value(accountKey(address, "password")).toString())};
}

std::vector<StoredAccount> SettingsFile::accounts() const {
    std::lock_guard lock(mutex_);
    QSettings& settings = store_->settings;
    std::vector<StoredAccount> result;
    settings.beginGroup(kAccountsGroup);
    for (const QString& group : settings.childGroups()) {
        const auto address = decodeAccountKey(group.toStdString());
        if (!address || !settings.contains(group + "/user")) continue;
        result.push_back({*address, utf8(settings.value(group + "/user").toString())});
    }
    settings.endGroup();
    std::sort(result.begin(), result.end(),
              [](const StoredAccount& a, const StoredAccount& b) { return a.address < b.address; });
    return result;
}

void SettingsFile::setAccount(const std::string& address, const LoginAccount& account) {
    if (address.empty()) throw SettingsError("an account needs the DVR's address");
    if (account.user.empty()) throw SettingsError("an account needs a user name");
    std::lock_guard lock(mutex_);
    QSettings& settings = store_->settings;
    settings.setValue(accountKey(address, "user"), text(account.user));
    settings.setValue(accountKey(address, "password"), text(account.password));
    store_->unsaved = true;
    store_->save();
}

bool SettingsFile::removeAccount(const std::string& address) {
    std::lock_guard lock(mutex_);
    QSettings& settings = store_->settings;
    const QString group = QString::fromLatin1(kAccountsGroup) + '/' + QString::fromStdString(encodeAccountKey(address));
    if (address.empty() || !settings.contains(group + "/user")) return false;
    settings.remove(group);
    store_->unsaved = true;
    store_->save();
    return true;
}

void SettingsFile::save() {
    std::lock_guard lock(mutex_);
    store_->save();
}

}  // namespace dvr
