#pragma once
// What one SDK library means by the codes its login writes to the error out-parameter. A code
// is the library's own: the same number may mean something else in another library, so the
// binding of each library says which table holds, and a library we know nothing of has an
// empty one (its codes are shown as numbers, never as a guess).

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace dvr {

/// What went wrong with a login, as far as anyone can tell: what front ends say to people in
/// their own words. Unknown: the library gave a code nobody knows the meaning of.
enum class LoginProblem {
    None,
    Unknown,
    WrongAccount,  // user name or password not accepted
    NoAnswer,      // the DVR did not answer in time
    Unreachable,   // no connection to the address and port
    Refused,       // the DVR refused the login for another reason
    OtherVersion,  // the DVR speaks another protocol version
    Unusable,      // the account text or the DVR's answer made no sense to the library
};

/// A failed login: what it means and the library's own code, shown where the meaning is Unknown.
struct LoginFailure {
    LoginProblem problem = LoginProblem::None;
    std::int32_t code = 0;
    bool operator==(const LoginFailure&) const = default;
};

class LoginErrorTable {
public:
    struct Meaning {
        LoginProblem problem = LoginProblem::Unknown;
        std::string reason;  // short, English, for the command line and reports
    };

    LoginErrorTable() = default;  // knows no code
    explicit LoginErrorTable(std::map<std::int32_t, Meaning> meanings) : meanings_(std::move(meanings)) {}

    /// A short English reason for `code`; "error code N" for a code the table does not hold.
    std::string reason(std::int32_t code) const;
    /// What `code` means; Unknown for a code the table does not hold.
    LoginProblem problem(std::int32_t code) const;

private:
    std::map<std::int32_t, Meaning> meanings_;
};

/// A login that returned no handle after `took`, with error code `code`, by what the table says
/// the code means. A library we know nothing of says nothing we can read, but a login that
/// took seconds was not turned down: nothing answered it.
LoginFailure loginFailureOf(const LoginErrorTable& table, std::int32_t code, std::chrono::steady_clock::duration took);

/// The stand-in library's codes (sdk/LoginErrorCodes.h) and what they mean.
const LoginErrorTable& standInLoginErrors();

/// The table of a library we know nothing of: no code has a meaning.
const LoginErrorTable& unknownLibraryLoginErrors();

/// The table for the library loaded from `libraryPath`: the stand-in's when the file is the
/// stand-in library (by its file name), the empty one for any other library.
const LoginErrorTable& loginErrorsOfLibrary(const std::string& libraryPath);

}  // namespace dvr
