#pragma once
// Everything that goes wrong with the ledger file itself: the folder cannot be made, the
// database cannot be opened, read or written, or it is not a ledger we understand. The text
// always names the file and says why, so a nightly run's log tells the user what to fix.

#include <stdexcept>

namespace dvr {

class LedgerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace dvr
