/*
 * Tests SettingsFile and the account key encoding over INI files written by hand in a temporary
 * folder. Account lookup runs from the address and port, to the address alone, to the default
 * account; DVRFETCH_PASSWORD replaces only the default's password. Saves must keep other programs'
 * keys and the owner-only file mode, loads must fall back to defaults for unusable values, and
 * unreadable text must fail with the file name and line. A guard object clears DVRFETCH_PASSWORD
 * for each fixture test and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "config/AccountKey.h"
#include "config/SettingsFile.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
namespace fs = std::filesystem;

namespace {

// Reads in text mode; a missing file gives an empty string.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// DVRFETCH_PASSWORD set for one test and put back after it.
class PasswordEnvironment {
public:
    // Saves any earlier value before setting the new one; nullptr removes the variable.
    explicit PasswordEnvironment(const char* value) {
        if (const char* old = std::getenv("DVRFETCH_PASSWORD")) previous_ = old;
        set(value);
    }
    // Puts back the earlier value, or removes the variable if there was none.
    ~PasswordEnvironment() { set(previous_ ? previous_->c_str() : nullptr); }

private:
    static void set(const char* value) {
#if defined(_WIN32)
        _putenv_s("DVRFETCH_PASSWORD", value ? value : "");  // an empty value removes it
#else
        // The overwrite flag 1 replaces any value already set.
        if (value) ::setenv("DVRFETCH_PASSWORD", value, 1);
        else ::unsetenv("DVRFETCH_PASSWORD");
#endif
    }
    // Empty when the variable was not set before.
    std::optional<std::string> previous_;
};

struct SettingsFileFixture : ::testing::Test {
    test::TempFolder folder;
    // "sub" does not exist beforehand; after setAccount the permission test finds the file there,
    // so a save creates the folder.
    fs::path file = folder / "sub" / "dvrfetch.ini";
    // Built with each test, so no test sees a password from the surrounding environment.
    PasswordEnvironment noEnvironmentPassword{nullptr};
};

}  // namespace

TEST(AccountKey, EveryAddressReadsBackExactlyAndNoKeyHoldsASeparator) {
    for (const std::string address : {"192.168.0.22", "10.0.0.5:9901", "[fe80::1]:37777", "dvr-7.example.lan",
                                      "a/b\\c", "50%_off", "大门 DVR", "ABC.def"}) {
        const std::string key = encodeAccountKey(address);
        // No encoded key holds a path separator, percent sign, colon or space, which INI keys or
        // grouping would otherwise change.
        EXPECT_EQ(key.find_first_of("/\\%: "), std::string::npos) << key;
        EXPECT_EQ(decodeAccountKey(key), address) << key;
    }
    EXPECT_EQ(encodeAccountKey("192.168.0.22"), "192.168.0.22");  // readable in the file
    EXPECT_EQ(encodeAccountKey("10.0.0.5:9901"), "10.0.0.5_3A9901");
    // An address with an underscore must not collide with the escape for a colon.
    EXPECT_NE(encodeAccountKey("a_b"), encodeAccountKey("a:b"));
    // A cut-off escape, non-hex digits, lowercase hex, an empty key and a space are not keys the
    // encoder makes; all decode to nullopt.
    for (const char* foreign : {"a_3", "a_zz", "a_3a", "", "a b"}) EXPECT_EQ(decodeAccountKey(foreign), std::nullopt) << foreign;
}

TEST_F(SettingsFileFixture, ADvrsOwnAccountWinsElseTheDefaultWithTheEnvironmentsPassword) {
    // [login] gives the default account, used for any address without its own.
    std::ofstream(folder / "plain.ini") << "[login]\nuser=operator\npassword=fromfile\n";
    SettingsFile settings((folder / "plain.ini").string());
    settings.setAccount("10.0.0.5:9901", {"bob", "b0b"});

    EXPECT_EQ(settings.accountFor("10.0.0.5:9901").user, "bob");
    EXPECT_EQ(settings.accountFor("10.0.0.5:9901").password, "b0b");
    EXPECT_EQ(settings.accountFor("10.0.0.5").user, "operator");  // another address: the default
    EXPECT_EQ(settings.accountFor("10.0.0.5").password, "fromfile");
    {
        PasswordEnvironment environment("fromenv");
        // The environment's password replaces the default's password from the file.
        EXPECT_EQ(settings.accountFor("10.0.0.6").password, "fromenv");
        EXPECT_EQ(settings.accountFor("10.0.0.5:9901").password, "b0b");  // only the default's
    }
    // With no file, both user and password are those of a default LoginAccount.
    EXPECT_EQ(SettingsFile((folder / "none.ini").string()).accountFor("x").user, LoginAccount{}.user);
    EXPECT_EQ(SettingsFile((folder / "none.ini").string()).accountFor("x").password, LoginAccount{}.password);
}

// Two DVRs behind one address: the account of the address and port, then of the address, then
// the caller's default.
TEST_F(SettingsFileFixture, AnAccountIsLookedUpByAddressAndPortThenAddressThenTheDefault) {
    SettingsFile settings((folder / "dvrs.ini").string());
    settings.setAccount("203.0.113.5:9902", {"second", "two"});
    settings.setAccount("203.0.113.5", {"site", "any"});
    settings.setAccount("[fe80::1]:9901", {"v6", "six"});
    // The caller's default, used when neither the address with its port nor the address alone has
    // an account.
    const LoginAccount fallback{"default", "dflt"};
    const struct {
        const char* address;
        int port;
        const char* user;
    } cases[] = {
        {"203.0.113.5", 9902, "second"}, {"203.0.113.5", 9901, "site"}, {"203.0.113.6", 9902, "default"},
        {"fe80::1", 9901, "v6"},         {"fe80::1", 9902, "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings.accountFor(c.address, c.port, fallback).user, c.user) << c.address << ':' << c.port;
}

TEST_F(SettingsFileFixture, AccountsAreListedWithoutPasswordsChangedAndRemovedAcrossReopening) {
    {
        SettingsFile settings(file.string());
        settings.setAccount("192.168.0.22", {"admin", "one"});
        settings.setAccount("a/b\\c:1", {"al", "two"});
        settings.setAccount("192.168.0.22", {"viewer", "three"});  // a change replaces
        // An empty address or an empty user is refused with SettingsError.
        EXPECT_THROW(settings.setAccount("", {"x", "y"}), SettingsError);
        EXPECT_THROW(settings.setAccount("10.0.0.1", {"", "y"}), SettingsError);
    }
    SettingsFile reopened(file.string());
    const auto accounts = reopened.accounts();
    // The changed account stays one entry, not two.
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].address, "192.168.0.22");
    EXPECT_EQ(accounts[0].user, "viewer");
    EXPECT_EQ(accounts[1].address, "a/b\\c:1");
    EXPECT_EQ(reopened.accountFor("192.168.0.22").password, "three");
    EXPECT_EQ(reopened.accountFor("a/b\\c:1").password, "two");

    // Removal returns true once, then false; an address never stored also returns false.
    EXPECT_TRUE(reopened.removeAccount("a/b\\c:1"));
    EXPECT_FALSE(reopened.removeAccount("a/b\\c:1"));
    EXPECT_FALSE(reopened.removeAccount("10.9.9.9"));
    // The removal was saved to the file.
    EXPECT_EQ(SettingsFile(file.string()).accounts().size(), 1u);
    EXPECT_FALSE(SettingsFile(file.string()).storedAccount("a/b\\c:1"));
}

TEST_F(SettingsFileFixture, TheFileIsTheOwnersOnlyWhenCreatedAndAfterEverySave) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows keeps the file in the user's own application data folder; no mode bits";
#endif
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    SettingsFile settings(file.string());
    settings.setAccount("192.168.0.22", {"admin", "secret"});
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(fs::status(file).permissions(), ownerOnly);

    // Widened by hand to show that the next save sets the mode back.
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    settings.setAccount("192.168.0.23", {"admin", "secret"});
    EXPECT_EQ(fs::status(file).permissions(), ownerOnly);

    const fs::path loaded = folder / "loaded.ini";
    SettingsFile(loaded.string()).load(true);  // writes the defaults: created private as well
    EXPECT_EQ(fs::status(loaded).permissions(), ownerOnly);
}

TEST_F(SettingsFileFixture, LoadReadsTheSdkKeysAndWritesMissingDefaultsButNeverAPassword) {
    std::ofstream(folder / "sdk.ini") << "[sdk]\nlibrary=/opt/dvr/libdvr.so\nencoding=cp936\n"
                                         "[sdk/symbols]\nlogin=Login74\n[login]\nuser=op\npassword=pw\n";
    SettingsFile settings((folder / "sdk.ini").string());
    const AppSettings loaded = settings.load(false);
    EXPECT_EQ(loaded.sdk.libraryPath, "/opt/dvr/libdvr.so");
    EXPECT_EQ(loaded.sdk.encoding, SdkTextEncoding::Cp936);
    EXPECT_EQ(loaded.sdk.loginSymbol, "Login74");
    EXPECT_EQ(loaded.sdk.logoutSymbol, SdkLibrarySettings{}.logoutSymbol);
    EXPECT_EQ(loaded.account.user, "op");
    EXPECT_EQ(loaded.account.password, "pw");
    EXPECT_EQ(readText(folder / "sdk.ini").find("logout"), std::string::npos);  // read only

    const fs::path fresh = folder / "fresh.ini";
    SettingsFile(fresh.string()).load(true);
    // A fresh file gets the defaults, including user=admin, retries=2 and stallSeconds=60, but no
    // password key.
    const std::string written = readText(fresh);
    for (const char* key : {"library=", "logout=", "encoding=", "user=admin", "retries=2", "stallSeconds=60"})
        EXPECT_NE(written.find(key), std::string::npos) << key << "\n" << written;
    EXPECT_EQ(written.find("password"), std::string::npos);

    // Values that cannot be used keep their defaults rather than garbling texts or stalling.
    std::ofstream(folder / "bad.ini") << "[sdk]\nencoding=latin1\n[download]\nretries=many\nstallSeconds=0\n"
                                         "checkComplete=false\nretryPauseSeconds=9\n";
    const AppSettings bad = SettingsFile((folder / "bad.ini").string()).load(false);
    EXPECT_EQ(bad.sdk.encoding, defaultSdkTextEncoding());
    EXPECT_EQ(bad.transfer.retries, TransferPolicy{}.retries);
    EXPECT_EQ(bad.transfer.stallSeconds, TransferPolicy{}.stallSeconds);
    EXPECT_FALSE(bad.transfer.checkComplete);
    EXPECT_EQ(bad.transfer.retryPause, std::chrono::seconds(9));
}

// A password that cannot be read must stop the program, not become the default account's.
TEST_F(SettingsFileFixture, AFileThatCannotBeReadIsAnErrorNamingTheFileAndLine) {
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"[login]\nuser=op\n\nthis line means nothing\n", "line 4"},
        {"[login\nuser=op\n", "line 1"},
        {"[login]\n=nokey\n", "line 2"},
        {"[accounts]\nbad%zzkey\\user=x\n", "line 2"},
    };
    for (const auto& c : cases) {
        std::ofstream(folder / "broken.ini", std::ios::binary | std::ios::trunc) << c.text;
        try {
            SettingsFile settings((folder / "broken.ini").string());
            // Reaching this line means the constructor accepted the text.
            ADD_FAILURE() << "read: " << c.text;
        } catch (const SettingsError& error) {
            EXPECT_NE(std::string(error.what()).find("broken.ini, " + std::string(c.where)), std::string::npos)
                << error.what();
        }
    }
    // A value that is not one text fails where it is read, with its key, and never shows it.
    std::ofstream(folder / "list.ini", std::ios::binary | std::ios::trunc)
        << "[login]\nuser=op\n# note\npassword=se,cret\n";
    SettingsFile settings((folder / "list.ini").string());
    try {
        settings.load(false);
        ADD_FAILURE() << "a list was taken for a password";
    } catch (const SettingsError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("list.ini, line 4: login/password"), std::string::npos) << text;
        // The secret part of the value never appears in the message.
        EXPECT_EQ(text.find("cret"), std::string::npos) << text;
    }
}

// The desktop program writes its own keys into the same file through QSettings, possibly
// while we have it open: a save of ours keeps them, exactly as they were written.
TEST_F(SettingsFileFixture, SavingKeepsKeysOfOtherProgramsIncludingOnesWrittenMeanwhile) {
    const std::string desktopKeys =
        "[window]\ngeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3)\ncolumns=10, 20, 30\n\n[%General]\nx=1\n";
    fs::create_directories(file.parent_path());
    // Written before SettingsFile opens the file.
    std::ofstream(file, std::ios::binary) << desktopKeys;
    SettingsFile settings(file.string());
    // Appended after SettingsFile read the file and before its save.
    std::ofstream(file, std::ios::binary | std::ios::app) << "\n[language]\nchosen=zh_CN\n";  // meanwhile
    settings.setAccount("192.168.0.22", {"admin", "pw"});
    const std::string saved = readText(file);
    // The window section up to its blank line is kept exactly as written.
    EXPECT_NE(saved.find(desktopKeys.substr(0, desktopKeys.find("\n\n") + 1)), std::string::npos) << saved;
    EXPECT_NE(saved.find("[%General]\nx=1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[language]\nchosen=zh_CN\n"), std::string::npos) << saved;
    EXPECT_EQ(SettingsFile(file.string()).accountFor("192.168.0.22").password, "pw");
    EXPECT_TRUE(settings.removeAccount("192.168.0.22"));
    // Removing the last account takes the whole accounts section out of the file.
    EXPECT_EQ(readText(file).find("accounts"), std::string::npos);
    EXPECT_NE(readText(file).find("chosen=zh_CN"), std::string::npos);
}
