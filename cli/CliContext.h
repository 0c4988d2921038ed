#pragma once
// What every dvrfetch-cli command shares: global options, the SDK (loaded on first use) and
// the exit code the command leaves.

#include <memory>
#include <string>

#include "engine/LoginAccount.h"
#include "hosts/HostFile.h"
#include "sdk/DvrSdk.h"
#include "sdk/SdkLibrarySettings.h"

namespace dvr::cli {

/// Exit codes shared by the commands.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,       // a read/write error, a missing entry, a file that failed
    kExitUsage = 2,         // bad arguments
    kExitLoginFailed = 3,   // the DVR could not be logged in to
    kExitInterrupted = 130  // Ctrl-C
};

struct CliContext {
    std::string hostsFile = kDefaultHostFileName;
    SdkLibrarySettings sdkSettings;
    LoginAccount account;
    int exitCode = kExitOk;

    /// Loads the SDK library on first use and initialises it once; throws SdkLoadError.
    DvrSdk& sdk();

private:
    std::unique_ptr<DvrSdk> sdk_;
};

}  // namespace dvr::cli
