#pragma once
// What one SDK library means by the codes its login writes to the error out-parameter. A code
// is the library's own: the same number may mean something else in another library, so the
// binding of each library says which table holds, and a library we know nothing of has an
// empty one (its codes are shown as numbers, never as a guess).

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace dvr {

class LoginErrorTable {
public:
    LoginErrorTable() = default;  // knows no code
    explicit LoginErrorTable(std::map<std::int32_t, std::string> meanings) : meanings_(std::move(meanings)) {}

    /// A short English reason for `code`; "error code N" for a code the table does not hold.
    std::string reason(std::int32_t code) const;

private:
    std::map<std::int32_t, std::string> meanings_;
};

/// The stand-in library's codes (sdk/LoginErrorCodes.h) and what they mean.
const LoginErrorTable& standInLoginErrors();

/// The table of a library we know nothing of: no code has a meaning.
const LoginErrorTable& unknownLibraryLoginErrors();

/// The table for the library loaded from `libraryPath`: the stand-in's when the file is the
/// stand-in library (by its file name), the empty one for any other library.
const LoginErrorTable& loginErrorsOfLibrary(const std::string& libraryPath);

}  // namespace dvr
