/*
 * Maps a library's login error codes to a LoginProblem and an English reason. Two shared tables
 * are built once, on first use: one for the library named by standInLibraryFileName and an empty
 * one for any other library. loginErrorsOfLibrary chooses between them by file name alone.
 * loginFailureOf combines a code with how long the login took to produce the failure callers
 * report.
 */
#include "sdk/LoginErrorTable.h"

#include "sdk/LoginErrorCodes.h"
#include "sdk/SdkLibrarySettings.h"
#include "text/Utf8Path.h"

namespace dvr {

std::string LoginErrorTable::reason(std::int32_t code) const {
    const auto meaning = meanings_.find(code);
    // A code the table lacks, say 42, gives "error code 42".
    return meaning != meanings_.end() ? meaning->second.reason : "error code " + std::to_string(code);
}

LoginProblem LoginErrorTable::problem(std::int32_t code) const {
    const auto meaning = meanings_.find(code);
    return meaning != meanings_.end() ? meaning->second.problem : LoginProblem::Unknown;
}

LoginFailure loginFailureOf(const LoginErrorTable& table, std::int32_t code, std::chrono::steady_clock::duration took) {
    // A refusal (of an address, a port or an account) comes back at once; a vendor library's
    // login gives up on a silent DVR after some seconds.
    constexpr auto kNoAnswerAfter = std::chrono::seconds(3);
    LoginProblem problem = table.problem(code);
    // Example: code 42 after 5 s becomes NoAnswer, while after 1 s it stays Unknown. Code 2 gives
    // WrongAccount however long it took. Code 0 maps to Unknown in the table, so it follows the
    // same time rule.
    if (problem == LoginProblem::Unknown && took >= kNoAnswerAfter) problem = LoginProblem::NoAnswer;
    return {problem, code};
}

const LoginErrorTable& standInLoginErrors() {
    // A function-local static is built once, and its first initialisation is thread-safe in C++11
    // and later.
    static const LoginErrorTable table({
        {login_error::kNone, {LoginProblem::Unknown, "the SDK gave no reason"}},
        {login_error::kBadVersion, {LoginProblem::OtherVersion, "the DVR speaks another protocol version"}},
        {login_error::kWrongAccount, {LoginProblem::WrongAccount, "wrong user name or password"}},
        {login_error::kRefused, {LoginProblem::Refused, "the DVR refused the login"}},
        {login_error::kUnusable, {LoginProblem::Unusable, "the login could not be made (unusable account text or answer)"}},
        {login_error::kNoAnswer, {LoginProblem::NoAnswer, "the DVR did not answer in time"}},
        {login_error::kConnectFailed, {LoginProblem::Unreachable, "could not connect (address, port or network)"}},
    });
    return table;
}

const LoginErrorTable& unknownLibraryLoginErrors() {
    static const LoginErrorTable table;
    return table;
}

const LoginErrorTable& loginErrorsOfLibrary(const std::string& libraryPath) {
    // Only the final path component is compared, so a file of that name in any folder gets this
    // table.
    const bool standIn = pathFromUtf8(libraryPath).filename() == pathFromUtf8(standInLibraryFileName());
    return standIn ? standInLoginErrors() : unknownLibraryLoginErrors();
}

}  // namespace dvr
