#include "sdk/LoginErrorTable.h"

#include "sdk/LoginErrorCodes.h"
#include "sdk/SdkLibrarySettings.h"
#include "text/Utf8Path.h"

namespace dvr {

std::string LoginErrorTable::reason(std::int32_t code) const {
    const auto meaning = meanings_.find(code);
    return meaning != meanings_.end() ? meaning->second : "error code " + std::to_string(code);
}

const LoginErrorTable& standInLoginErrors() {
    static const LoginErrorTable table({
        {login_error::kNone, "the SDK gave no reason"},
        {login_error::kBadVersion, "the DVR speaks another protocol version"},
        {login_error::kWrongAccount, "wrong user name or password"},
        {login_error::kRefused, "the DVR refused the login"},
        {login_error::kUnusable, "the login could not be made (unusable account text or answer)"},
        {login_error::kNoAnswer, "the DVR did not answer in time"},
        {login_error::kConnectFailed, "could not connect (address, port or network)"},
    });
    return table;
}

const LoginErrorTable& unknownLibraryLoginErrors() {
    static const LoginErrorTable table;
    return table;
}

const LoginErrorTable& loginErrorsOfLibrary(const std::string& libraryPath) {
    const bool standIn = pathFromUtf8(libraryPath).filename() == pathFromUtf8(standInLibraryFileName());
    return standIn ? standInLoginErrors() : unknownLibraryLoginErrors();
}

}  // namespace dvr
