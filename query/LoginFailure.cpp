/*
 * Turns a failed login into text: a fixed reason when the login was given up on, else the table's
 * meaning of the error code, below the dialog's message.
 */
#include "query/LoginFailure.h"

#include "query/RecordQuery.h"

namespace dvr {

std::string loginFailureReason(const LoginErrorTable& codes, const QueryResult& result) {
    if (result.loginGivenUp) return "the DVR is not answering (the login did not return)";
    return codes.reason(result.loginError);
}

std::string loginFailureText(const LoginErrorTable& codes, const QueryResult& result) {
    return std::string(kLoginFailedMessage) + "\nreason: " + loginFailureReason(codes, result);
}

}  // namespace dvr
