// The settings file for builds without QtCore (the Windows cross build from Debian, which has
// no Qt for Windows): there is no file, so every front end runs on the built-in defaults, the
// environment and its own flags, and storing an account is refused with the reason.

#include <cstdlib>

#include "config/SettingsFile.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

constexpr const char* kNoFile =
    "this build of dvrfetch has no settings file (it was built without QtCore); give the SDK library "
    "and the account on the command line";

}  // namespace

struct SettingsFile::Store {};

SettingsFile::SettingsFile() : store_(std::make_unique<Store>()) {}
SettingsFile::SettingsFile(const std::string&) : store_(std::make_unique<Store>()) {}
SettingsFile::~SettingsFile() = default;

std::string SettingsFile::path() const { return {}; }

AppSettings SettingsFile::load(bool) {
    AppSettings result;
    result.account = defaultAccount();
    return result;
}

LoginAccount SettingsFile::defaultAccount() const {
    LoginAccount account;
#if defined(_WIN32)
    // Windows keeps the environment in UTF-16; the narrow getenv would give the ANSI code page.
    if (const wchar_t* password = _wgetenv(L"DVRFETCH_PASSWORD"); password && *password)
        account.password = utf8FromWide(password);
#else
    if (const char* password = std::getenv("DVRFETCH_PASSWORD"); password && *password) account.password = password;
#endif
    return account;
}

LoginAccount SettingsFile::accountFor(const std::string&) const { return defaultAccount(); }

std::optional<LoginAccount> SettingsFile::storedAccount(const std::string&) const { return std::nullopt; }

std::vector<StoredAccount> SettingsFile::accounts() const { return {}; }

void SettingsFile::setAccount(const std::string&, const LoginAccount&) { throw SettingsError(kNoFile); }

bool SettingsFile::removeAccount(const std::string&) { throw SettingsError(kNoFile); }

void SettingsFile::save() { throw SettingsError(kNoFile); }

}  // namespace dvr
