// The lookup order every front end shares: two DVRs behind one address (port forwarding at a
// site) can each have their own account, and an account stored for the bare address still
// covers every port of it.

#include "config/SettingsFile.h"

namespace dvr {

LoginAccount SettingsFile::accountFor(const std::string& address, int port, const LoginAccount& fallback) const {
    const bool ipv6 = address.find(':') != std::string::npos;
    const std::string withPort = (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
    if (auto own = storedAccount(withPort)) return *own;
    if (auto own = storedAccount(address)) return *own;
    return fallback;
}

}  // namespace dvr
