#pragma once
// Everything that goes wrong with the ledger file itself: the folder cannot be made, the
// database cannot be opened, read or written, or it is not a ledger we understand. The text
// always names the file and says why, so a nightly run's log tells the user what to fix.

#include <stdexcept>
#include <string>

namespace dvr {

class LedgerError : public std::runtime_error {
public:
    /// What an error in opening the ledger says about the file. A damaged one can be moved
    /// aside and a new one started; an unusable one cannot be replaced by us (the folder cannot
    /// be written, something else is in its place, a newer dvrfetch wrote it) and only the user
    /// can mend it. Errors after opening are Other.
    enum class Kind { Other, Damaged, Unusable };

    explicit LedgerError(const std::string& what, Kind kind = Kind::Other) : std::runtime_error(what), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace dvr
