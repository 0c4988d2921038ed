/*
 * Keeps the settings INI file in memory as an IniDocument and turns its keys into AppSettings and
 * login accounts. Every public method locks mutex_ and then works on the Store, which holds the
 * parsed document and a list of changes not yet written. A change updates the in-memory document
 * at once and is queued. Saving reads the file again, replays the queue onto that fresh copy,
 * writes it whole and adopts it, so keys another program wrote in the meantime survive. load,
 * setAccount and removeAccount save at once; the destructor saves what is left.
 */
#include "config/SettingsFile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>


#include "config/AccountKey.h"
#include "config/IniDocument.h"
#include "text/NewFileBeside.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAccountsGroup = "accounts";

// The address passes through encodeAccountKey before it becomes a path segment; accounts()
// reverses that with decodeAccountKey.
std::string accountGroup(const std::string& address) {
    return std::string(kAccountsGroup) + '/' + encodeAccountKey(address);
}

#if defined(_WIN32)
// Windows keeps the environment in UTF-16; the narrow getenv would give the ANSI code page.
std::optional<std::string> environmentText(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    // Unset and empty are treated alike, so an empty DVRFETCH_PASSWORD does not override the
    // stored password.
    if (!value || !*value) return std::nullopt;
    return utf8FromWide(value);
}
#else
std::optional<std::string> environmentText(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}
#endif

// Where QSettings keeps an organisation "dvrfetch", application "dvrfetch" INI file for the
// user, so that the desktop program and dvrfetch-cli find the same file.
std::string userSettingsPath() {
#if defined(_WIN32)
    // Without APPDATA the file goes under the current folder.
    std::string folder = environmentText(L"APPDATA").value_or(".");
    return folder + "\\dvrfetch\\dvrfetch.ini";
#else
    std::string folder;
    // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise $HOME/.config is used,
    // or ./.config without HOME. front() always has a character, because environmentText gives
    // nullopt for empty text.
    if (auto configHome = environmentText("XDG_CONFIG_HOME"); configHome && configHome->front() == '/')
        folder = *configHome;
    else
        folder = environmentText("HOME").value_or(".") + "/.config";
    return folder + "/dvrfetch/dvrfetch.ini";
#endif
}

std::optional<std::string> passwordFromEnvironment() {
#if defined(_WIN32)
    return environmentText(L"DVRFETCH_PASSWORD");
#else
    return environmentText("DVRFETCH_PASSWORD");
#endif
}

// The file's text; empty when there is no file yet. One that exists but cannot be read is an
// error: running on defaults would log in with the wrong account.
std::string readFileText(const fs::path& file, const std::string& name) {
    std::error_code error;
    // Only a file known not to exist gives empty text. When the existence check itself fails, the
    // code goes on to open the file, and only a failed open or read throws.
    if (!fs::exists(file, error) && !error) return {};
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    // A file that could not be opened leaves `in` false, so it is reported here too.
    if (!in || in.bad()) throw SettingsError("cannot read the settings file " + name);
    return text.str();
}

// Writes the whole file under a temporary name and renames it over the old one, so a reader
// (the desktop program, another dvrfetch-cli) sees either the old file or the new, never half.
void replaceFile(const fs::path& file, const std::string& name, const std::string& text) {
    // Only std::system_error becomes a SettingsError naming the file; any other exception passes
    // through unchanged.
    try {
        replaceFileWhole(file, text, /*ownerOnly=*/true);
    } catch (const std::system_error&) {
        throw SettingsError("cannot write the settings file " + name);
    }
}

}  // namespace

// Holds the file's name as given, its filesystem path, the document as last read or changed, and
// the queued changes. SettingsFile reaches it only under its mutex.
struct SettingsFile::Store {
    // A change not yet saved. Saving reads the file again and makes these changes to what it
    // holds then, so keys another program wrote in the meantime are kept.
    struct Change {
        std::string key;
        std::optional<std::string> value;  // nullopt: remove the key and what is under it
    };

    std::string name;
    fs::path file;
    IniDocument document;
    std::vector<Change> unsaved;

    // The file is read in the constructor, so a file that cannot be read or parsed makes the
    // SettingsFile constructor throw SettingsError.
    explicit Store(std::string path) : name(std::move(path)), file(pathFromUtf8(name)) { document = read(); }

    IniDocument read() const { return IniDocument::parse(readFileText(file, name), name); }

    // The document is updated first, so later reads in the same load see the new value; the queue
    // keeps the change for replay onto a fresh read at save.
    void change(Change made) {
        apply(document, made);
        unsaved.push_back(std::move(made));
    }

    static void apply(IniDocument& document, const Change& made) {
        if (made.value) document.setValue(made.key, *made.value);
        else document.remove(made.key);
    }

    // With writeMissing, a missing key queues its fallback. A key that exists is never rewritten,
    // even when its value turns out to be unusable.
    std::string readOrDefault(const char* key, const std::string& fallback, bool writeMissing) {
        if (auto value = document.value(key)) return *value;
        if (writeMissing) change({key, fallback});
        return fallback;
    }

    // Text that is not wholly an integer, or lies outside [lowest, highest], gives the fallback
    // and the key stays as written. "5x" uses 1 of 2 characters, download/retries = 250 is above
    // 100, and a number beyond int makes stoi throw; each of these gives the default.
    int readNumberOrDefault(const char* key, int fallback, int lowest, int highest, bool writeMissing) {
        const std::string text = readOrDefault(key, std::to_string(fallback), writeMissing);
        int value = 0;
        std::size_t used = 0;
        try {
            value = std::stoi(text, &used);
        } catch (const std::exception&) {
            return fallback;
        }
        return used == text.size() && value >= lowest && value <= highest ? value : fallback;
    }

    // The environment's password wins over login/password even when login/user is empty.
    LoginAccount defaultAccount() const {
        LoginAccount account;
        if (auto user = document.value("login/user")) account.user = *user;
        if (auto fromEnvironment = passwordFromEnvironment()) account.password = *fromEnvironment;
        else if (auto password = document.value("login/password")) account.password = *password;
        return account;
    }

    // Changes are replayed in the order they were made, so removing a group and then setting a key
    // in it ends with the key set. When reading or writing throws, the queue and document are
    // kept, and a later save tries again.
    void save() {
        IniDocument current = read();
        for (const Change& made : unsaved) apply(current, made);
        replaceFile(file, name, current.text());
        document = std::move(current);
        unsaved.clear();
    }
};

// Delegates, so the default file is read and parsed exactly like one named by a path.
SettingsFile::SettingsFile() : SettingsFile(userSettingsPath()) {}

SettingsFile::SettingsFile(const std::string& path) : store_(std::make_unique<Store>(path)) {}

// Every exception is swallowed, since a destructor must not throw; save() is the way to learn of
// write failures.
SettingsFile::~SettingsFile() {
    try {
        std::lock_guard lock(mutex_);
        if (!store_->unsaved.empty()) store_->save();
    } catch (...) {
    }
}

std::string SettingsFile::path() const { return store_->name; }

// Each fallback comes from a default-constructed AppSettings, so the file only overrides defaults.
// Missing keys are queued and written in one save at the end.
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
    // Any text other than exactly "false" counts as true, "no" and "0" included.
    transfer.checkComplete =
        store.readOrDefault("download/checkComplete", transfer.checkComplete ? "true" : "false", write) != "false";
    // The default pause is written and compared as whole seconds, from 0 to 3600.
    transfer.retryPause = std::chrono::seconds(store.readNumberOrDefault(
        "download/retryPauseSeconds",
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(transfer.retryPause).count()), 0, 3600,
        write));
    result.minFree = store.readOrDefault("download/minFree", result.minFree, write);
    // Only exactly "true" turns the page on.
    result.keepReportPage = store.readOrDefault("sync/htmlReport", "false", write) == "true";
    // Never written here, even with writeMissingDefaults; only read.
    result.interfaceLanguage = store.readOrDefault("ui/language", "", false);

    const LoginAccount defaults;
    // Called only to queue login/user when it is missing; the password is never written.
    // defaultAccount below then reads the document, which already holds the queued user.
    store.readOrDefault("login/user", defaults.user, write);
    result.account = store.defaultAccount();
    // Saves only when something was queued, so a load that finds every key leaves the file
    // untouched.
    if (!store.unsaved.empty()) store.save();
    return result;
}

LoginAccount SettingsFile::defaultAccount() const {
    std::lock_guard lock(mutex_);
    return store_->defaultAccount();
}

// storedAccount releases the lock before defaultAccount takes it again; mutex_ is a plain
// std::mutex, so these calls must not be nested.
LoginAccount SettingsFile::accountFor(const std::string& address) const {
    if (auto own = storedAccount(address)) return *own;
    return defaultAccount();
}

std::optional<LoginAccount> SettingsFile::storedAccount(const std::string& address) const {
    std::lock_guard lock(mutex_);
    const IniDocument& document = store_->document;
    const std::string group = accountGroup(address);
    // An empty address never has an account.
    if (address.empty()) return std::nullopt;
    auto user = document.value(group + "/user");
    if (!user) return std::nullopt;
    // An account with a user but no password key gets an empty password.
    return LoginAccount{*user, document.value(group + "/password").value_or("")};
}

std::vector<StoredAccount> SettingsFile::accounts() const {
    std::lock_guard lock(mutex_);
    const IniDocument& document = store_->document;
    std::vector<StoredAccount> result;
    // Groups whose name does not decode, or that have no user, are left out; the rest are sorted
    // by decoded address in byte order.
    for (const std::string& group : document.childGroups(kAccountsGroup)) {
        const auto address = decodeAccountKey(group);
        if (!address) continue;
        if (auto user = document.value(std::string(kAccountsGroup) + '/' + group + "/user"))
            result.push_back({*address, *user});
    }
    std::sort(result.begin(), result.end(),
              [](const StoredAccount& a, const StoredAccount& b) { return a.address < b.address; });
    return result;
}

// Both checks come before the lock and before any change, so a rejected account leaves the
// document and file as they were. Both keys are then written in one save.
void SettingsFile::setAccount(const std::string& address, const LoginAccount& account) {
    if (address.empty()) throw SettingsError("an account needs the DVR's address");
    if (account.user.empty()) throw SettingsError("an account needs a user name");
    std::lock_guard lock(mutex_);
    const std::string group = accountGroup(address);
    store_->change({group + "/user", account.user});
    store_->change({group + "/password", account.password});
    store_->save();
}

bool SettingsFile::removeAccount(const std::string& address) {
    std::lock_guard lock(mutex_);
    const std::string group = accountGroup(address);
    // Only a stored user counts as an account. Removing the whole group also takes its password
    // and anything else under it.
    if (address.empty() || !store_->document.contains(group + "/user")) return false;
    store_->change({group, std::nullopt});
    store_->save();
    return true;
}

// Saves even with nothing queued, rewriting the file as it now reads and passing ownerOnly to
// replaceFileWhole again.
void SettingsFile::save() {
    std::lock_guard lock(mutex_);
    store_->save();
}

}  // namespace dvr
