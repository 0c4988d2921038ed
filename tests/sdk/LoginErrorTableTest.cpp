// Login error codes mean what the loaded library means by them: the stand-in's table for the
// stand-in, nothing but the number for any other library.

#include <gtest/gtest.h>

#include <string>

#include "sdk/LibrarySdk.h"
#include "sdk/LoginErrorCodes.h"
#include "sdk/LoginErrorTable.h"
#include "sdk/SdkLibrarySettings.h"

namespace dvr {
namespace {

// Known codes read as sentences in standInLoginErrors and only as "error code N" in
// unknownLibraryLoginErrors. Codes outside the table, such as 4 and -100, fall back to the number
// in both.
TEST(LoginErrorTable, EachLibraryReadsTheSameCodesByItsOwnTable) {
    struct Case {
        std::int32_t code;
        const char* standIn;
        const char* unknown;
    } cases[] = {
        {login_error::kNone, "the SDK gave no reason", "error code 0"},
        {login_error::kBadVersion, "the DVR speaks another protocol version", "error code 1"},
        {login_error::kWrongAccount, "wrong user name or password", "error code 2"},
        {login_error::kRefused, "the DVR refused the login", "error code 3"},
        {login_error::kUnusable, "the login could not be made (unusable account text or answer)", "error code -1"},
        {login_error::kNoAnswer, "the DVR did not answer in time", "error code -2"},
        {login_error::kConnectFailed, "could not connect (address, port or network)", "error code -3"},
        {4, "error code 4", "error code 4"},
        {-100, "error code -100", "error code -100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(standInLoginErrors().reason(c.code), c.standIn) << c.code;
        EXPECT_EQ(unknownLibraryLoginErrors().reason(c.code), c.unknown) << c.code;
    }
}

// Only the file name is matched: the bare name, the name under any folder and defaultLibraryPath
// all give the one standInLoginErrors table, compared by address.
TEST(LoginErrorTable, TheBindingKnowsTheStandInByItsFileNameOnly) {
    const std::string standIn = standInLibraryFileName();
    EXPECT_EQ(&loginErrorsOfLibrary(standIn), &standInLoginErrors());
    EXPECT_EQ(&loginErrorsOfLibrary("/opt/dvrfetch/lib/" + standIn), &standInLoginErrors());
    EXPECT_EQ(&loginErrorsOfLibrary(defaultLibraryPath()), &standInLoginErrors());
    // A folder named like the library, a suffixed file name and the empty path give the
    // unknown-library table.
    for (const std::string& other : {std::string("/opt/vendor/libdvrnetsdk.so"), std::string("C:\\sdk\\dvrsdk.dll"),
                                    "/opt/" + standIn + "/libother.so", standIn + ".bak", std::string()})
        EXPECT_EQ(&loginErrorsOfLibrary(other), &unknownLibraryLoginErrors()) << other;
}

// The recorder library is really loaded; being another file, its login errors come out as numbers
// only.
TEST(LoginErrorTable, ALoadedLibraryOtherThanTheStandInShowsNumbersOnly) {
    SdkLibrarySettings settings;
    settings.libraryPath = RECORDER_LIBRARY_PATH;
    const LibrarySdk sdk(settings);
    EXPECT_EQ(sdk.loginErrors().reason(login_error::kWrongAccount), "error code 2");
}

}  // namespace
}  // namespace dvr
