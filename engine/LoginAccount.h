#pragma once
// The account a login uses. The defaults are the DVRs' factory account; front ends load the
// user's own from their settings, where single DVRs may have accounts of their own. The
// password is never logged or shown.

#include <cstdint>
#include <functional>
#include <string>

namespace dvr {

struct LoginAccount {
    std::string user = "admin";
    std::string password = "qorvu";
};

/// The account to log in to the DVR at `address`:`port` with (an account stored for the
/// address and port wins over one for the address alone, which wins over the default).
/// Called on the session's owning thread.
using AccountLookup = std::function<LoginAccount(const std::string& address, std::uint16_t port)>;

/// A lookup that gives every DVR the same account.
inline AccountLookup sameAccountForEvery(LoginAccount account) {
    return [account = std::move(account)](const std::string&, std::uint16_t) { return account; };
}

}  // namespace dvr
