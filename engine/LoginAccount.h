#pragma once
// The account every login uses. The defaults are the DVRs' factory account; front ends load
// the user's own from their settings. The password is never logged or shown.

#include <string>

namespace dvr {

struct LoginAccount {
    std::string user = "admin";
    std::string password = "qorvu";
};

}  // namespace dvr
