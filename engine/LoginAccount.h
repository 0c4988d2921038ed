#pragma once
// The account a login uses. The defaults are the DVRs' factory account; front ends load the
// user's own from their settings, where single DVRs may have accounts of their own. The
// password is never logged or shown.

#include <functional>
#include <string>

namespace dvr {

struct LoginAccount {
    std::string user = "admin";
    std::string password = "qorvu";
};

/// The account to log in to the DVR at `address` with. Called on the session's owning thread.
using AccountLookup = std::function<LoginAccount(const std::string& address)>;

/// A lookup that gives every DVR the same account.
inline AccountLookup sameAccountForEvery(LoginAccount account) {
    return [account = std::move(account)](const std::string&) { return account; };
}

}  // namespace dvr
