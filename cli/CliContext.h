#pragma once
// What every dvrfetch-cli command shares: global options, the settings file (the desktop
// program's, or the one --config names), the SDK (loaded on first use) and the exit code the
// command leaves.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/SettingsFile.h"
#include "engine/LoginAccount.h"
#include "hosts/HostFile.h"
#include "sdk/DvrSdk.h"
#include "sdk/SdkLibrarySettings.h"

namespace dvr::cli {

/// Exit codes shared by the commands.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,       // a read/write error, a missing entry, a file that failed, a failed listing
    kExitUsage = 2,         // bad arguments
    kExitLoginFailed = 3,   // the DVR could not be logged in to
    kExitLocked = 4,        // sync: another sync holds the output folder
    kExitUnconfirmed = 5,   // sync: everything fetched, but some files kept unconfirmed (no size proves them)
    kExitInterrupted = 130,  // Ctrl-C
    kExitTerminated = 143    // SIGTERM (128 + 15, as a shell reports it)
};

struct CliContext {
    std::string hostsFile;                          // --hosts-file; empty: the user's host list
    std::string configFile;                         // empty: the user's settings file
    std::optional<std::string> sdkLibraryOverride;  // --sdk-library
    std::optional<std::string> userOverride;        // --user: the default account's user
    int exitCode = kExitOk;

    /// The host list the hosts commands use: --hosts-file, else the user's (the desktop's).
    std::filesystem::path hostListPath() const;

    /// The settings file, opened on first use.
    SettingsFile& settings();
    /// The SDK settings from the file with --sdk-library applied. Read only: the command
    /// line never writes defaults into the user's file.
    SdkLibrarySettings sdkSettings();
    /// The account to log in to the DVR at `address`:`port` with: its own account from the
    /// settings file (stored for ADDRESS:PORT, else ADDRESS), else the default account
    /// (login/*, DVRFETCH_PASSWORD, --user).
    LoginAccount accountFor(const std::string& address, int port);
    /// The settings file's download/* keys (the command's flags override them).
    TransferPolicy transferPolicy();
    /// Everything the settings file holds for a front end, read once.
    const AppSettings& appSettings() { return loaded(); }

    /// Loads the SDK library on first use and initialises it once; throws SdkLoadError.
    DvrSdk& sdk();

    /// Keeps the SDK binding for the rest of the process: a call into the library that never
    /// returned (left behind on its own thread) may still be inside it.
    ~CliContext();

private:
    std::unique_ptr<SettingsFile> settings_;
    std::optional<AppSettings> loaded_;
    std::unique_ptr<DvrSdk> sdk_;

    const AppSettings& loaded();
};

}  // namespace dvr::cli
