#include "query/LoginFailure.h"

#include "query/RecordQuery.h"

namespace dvr {

std::string loginFailureText(const LoginErrorTable& codes, std::int32_t code) {
    return std::string(kLoginFailedMessage) + "\nreason: " + codes.reason(code);
}

}  // namespace dvr
