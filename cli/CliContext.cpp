#include "cli/CliContext.h"

#include "sdk/LibrarySdk.h"

namespace dvr::cli {

DvrSdk& CliContext::sdk() {
    if (!sdk_) {
        sdk_ = std::make_unique<LibrarySdk>(sdkSettings);
        sdk_->initialise(0, 0);
    }
    return *sdk_;
}

}  // namespace dvr::cli
