#include "query/LoginFailure.h"

#include "query/RecordQuery.h"
#include "sdk/LoginErrorCodes.h"

namespace dvr {

std::string loginErrorReason(std::int32_t code) {
    switch (code) {
    case login_error::kNone:
        return "the SDK gave no reason";
    case login_error::kBadVersion:
        return "the DVR speaks another protocol version";
    case login_error::kWrongAccount:
        return "wrong user name or password";
    case login_error::kRefused:
        return "the DVR refused the login";
    case login_error::kUnusable:
        return "the login could not be made (unusable account text or answer)";
    case login_error::kNoAnswer:
        return "the DVR did not answer in time";
    case login_error::kConnectFailed:
        return "could not connect (address, port or network)";
    default:
        return "SDK error code " + std::to_string(code);
    }
}

std::string loginFailureText(std::int32_t code) {
    return std::string(kLoginFailedMessage) + "\nreason: " + loginErrorReason(code);
}

}  // namespace dvr
