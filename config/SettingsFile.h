#pragma once
// The settings file both front ends read (an INI file in the user's config folder, or one
// named with `dvrfetch-cli --config`): the SDK library and its symbols, the text encoding the
// library speaks, the default login account and the accounts of single DVRs.
//
//   sdk/library, sdk/symbols/*, sdk/encoding
//   download/retries, download/stallSeconds, download/checkComplete, download/retryPauseSeconds,
//   download/minFree (the desktop program's disk floor: "1G", "500M", "5%")
//   sync/htmlReport ("true": sync keeps a page to look at beside its --report)
//   ui/language (the desktop's "zh_CN" or "en"; read here, written by the desktop)
//   login/user, login/password            the default account (DVRFETCH_PASSWORD overrides
//                                          its password)
//   accounts/<address>/user, .../password  one DVR's own account; the address is escaped
//                                          (config/AccountKey.h)
//
// The file holds passwords, so it is made readable by its owner only when it is created and
// again after every save. No password is ever logged or shown; only the account setters and
// the login ever see one.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/SettingsError.h"
#include "engine/LoginAccount.h"
#include "engine/TransferPolicy.h"
#include "sdk/SdkLibrarySettings.h"

namespace dvr {

/// What a front end needs to start: the library to load, the default account and how hard
/// downloads are tried.
struct AppSettings {
    SdkLibrarySettings sdk;
    LoginAccount account;
    TransferPolicy transfer;
    /// The desktop program's disk floor as written in the file (the command line takes
    /// --min-free instead); read by sync/DiskFloor's parseMinFree.
    std::string minFree = "1G";
    /// sync/htmlReport: sync writes its report's page (report.html) beside --report.
    bool keepReportPage = false;
    /// ui/language as written ("zh_CN", "en"), "" when the system's language decides.
    std::string interfaceLanguage;
};

/// A DVR's own account as listed to the user: never its password.
struct StoredAccount {
    std::string address;
    std::string user;
};

class SettingsFile {
public:
    /// The user's settings file, shared by the desktop program and dvrfetch-cli.
    SettingsFile();
    /// Another settings file (created on the first save when missing). Both read the file at
    /// once and throw SettingsError, naming the file and line, when it cannot be read.
    explicit SettingsFile(const std::string& path);
    /// Saves what is still unsaved; errors are dropped here (call save() to see them).
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    /// Where the file is.
    std::string path() const;

    /// Reads the SDK settings and the default account. With `writeMissingDefaults` the keys
    /// that are missing are written with their defaults (never a password) and saved, so the
    /// user finds every key in the file. A value that cannot be used keeps its default.
    AppSettings load(bool writeMissingDefaults);

    /// The account `login/*` and DVRFETCH_PASSWORD give.
    LoginAccount defaultAccount() const;
    /// The DVR's own account when one is stored for this address, else the default account.
    LoginAccount accountFor(const std::string& address) const;
    /// The account to log in to the DVR at `address`:`port` with: the one stored for
    /// "ADDRESS:PORT" ("[v6]:PORT" for an IPv6 address), else the one stored for the address,
    /// else `fallback` (the default account, unless the caller has its own default).
    LoginAccount accountFor(const std::string& address, int port, const LoginAccount& fallback) const;
    /// The DVR's own account; nullopt when none is stored for this address.
    std::optional<LoginAccount> storedAccount(const std::string& address) const;
    /// The DVRs with their own account, sorted by address.
    std::vector<StoredAccount> accounts() const;
    /// Stores (or replaces) an address's account and saves. Throws SettingsError for an empty
    /// address or user, or when the file cannot be written.
    void setAccount(const std::string& address, const LoginAccount& account);
    /// Forgets an address's account and saves; false when it had none.
    bool removeAccount(const std::string& address);

    /// Writes pending changes and makes the file readable by its owner only. Throws
    /// SettingsError when the file cannot be written.
    void save();

private:
    struct Store;
    mutable std::mutex mutex_;  // one file, read and changed from more than one thread
    std::unique_ptr<Store> store_;
};

}  // namespace dvr
