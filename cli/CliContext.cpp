/*
 * Gives each command lazily built shared resources: the settings file opens on first use, its
 * contents load once and stay cached, and the SDK is created and initialised on its first call.
 * Command-line overrides (--sdk-library, --user) are applied to copies of the loaded values and
 * never written back to the file.
 */
#include "cli/CliContext.h"

#include <mutex>
#include <vector>

#include "hosts/UserHostList.h"
#include "sdk/LibrarySdk.h"
#include "text/Utf8Path.h"

namespace dvr::cli {

std::filesystem::path CliContext::hostListPath() const {
    return hostsFile.empty() ? userHostListPath() : pathFromUtf8(hostsFile);
}

SettingsFile& CliContext::settings() {
    if (!settings_)
        settings_ = configFile.empty() ? std::make_unique<SettingsFile>() : std::make_unique<SettingsFile>(configFile);
    return *settings_;
}

const AppSettings& CliContext::loaded() {
    // load(false) runs at most once per context; later calls reuse the cached AppSettings, so
    // changes to the file after the first read are not seen.
    if (!loaded_) loaded_ = settings().load(false);
    return *loaded_;
}

SdkLibrarySettings CliContext::sdkSettings() {
    SdkLibrarySettings sdk = loaded().sdk;
    if (sdkLibraryOverride) sdk.libraryPath = *sdkLibraryOverride;
    return sdk;
}

LoginAccount CliContext::accountFor(const std::string& address, int port) {
    LoginAccount fallback = loaded().account;
    // The default account with --user applied is the fallback settings().accountFor returns when
    // the file stores no account for this address.
    if (userOverride) fallback.user = *userOverride;
    return settings().accountFor(address, port, fallback);
}

TransferPolicy CliContext::transferPolicy() { return loaded().transfer; }

DvrSdk& CliContext::sdk() {
    if (!sdk_) {
        sdk_ = std::make_unique<LibrarySdk>(sdkSettings());
        sdk_->initialise(0, 0);
    }
    return *sdk_;
}

CliContext::~CliContext() {
    // The mutex and list are function statics shared by every context, so several contexts ending
    // on different threads append to the one list safely.
    static std::mutex keptMutex;
    static auto* kept = new std::vector<std::unique_ptr<DvrSdk>>;  // never freed, on purpose
    if (!sdk_) return;
    std::lock_guard lock(keptMutex);
    kept->push_back(std::move(sdk_));
}

}  // namespace dvr::cli
