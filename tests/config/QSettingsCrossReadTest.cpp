// The desktop program's QSettings and config/ share one file: each reads what the other wrote,
// for every key we use, with the texts that are hardest to escape, and neither drops the
// other's keys.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

#include "config/AccountKey.h"
#include "config/SettingsFile.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

// Passwords and names with everything an INI file gives a meaning to, and texts that are not
// ASCII.
const std::vector<std::string> kHardTexts = {
    "= ; # \" \\ %",  "a=b;c#d\"e\\f%g,h", " leading and trailing ", "@at start", "中文密码", "😀 ok",
    "tab\there",      "semi;",             "#hash",                  "%41",       "back\\slash\\", "",
    "\"quoted\"",     "comma,",            "x\x01" "7f",
};

// Every address form an account key takes: ports, IPv6 with and without brackets, names.
const std::vector<std::string> kAddresses = {"192.168.0.22", "10.0.0.5:9901", "[fe80::1]:37777", "fe80::1",
                                             "dvr-7.example.lan", "大门", "a/b\\c"};

// Converts a UTF-8 std::string to a QString, so non-ASCII texts reach QSettings whole.
QString qt(const std::string& utf8) { return QString::fromStdString(utf8); }

struct CrossRead : ::testing::Test {
    test::TempFolder folder;
    std::string file = (folder / "dvrfetch.ini").string();
    // Cleared so the loaded login password comes from the file and not the environment, which
    // would replace the default account's password.
    void SetUp() override { qunsetenv("DVRFETCH_PASSWORD"); }
};

}  // namespace

// For each hard text, QSettings writes every key into a fresh file, then SettingsFile loads it and
// must give back the same values.
TEST_F(CrossRead, WhatQSettingsWroteIsReadForEveryKeyWeUse) {
    for (const std::string& text : kHardTexts) {
        // Each text starts from an empty file.
        std::filesystem::remove(file);
        {
            QSettings settings(qt(file), QSettings::IniFormat);
            settings.setValue("sdk/library", qt("C:/SDK/" + text));
            settings.setValue("sdk/symbols/login", qt("L" + text));
            settings.setValue("sdk/encoding", "cp936");
            // QSettings writes the int and the bool as text; the load must read them as 7 and
            // false.
            settings.setValue("download/retries", 7);
            settings.setValue("download/checkComplete", false);
            settings.setValue("download/minFree", "5%");
            settings.setValue("login/user", qt("u" + text));
            settings.setValue("login/password", qt(text));
            for (const std::string& address : kAddresses) {
                // The group name is the encoded address, so separators in addresses cannot split
                // the key.
                const QString group = "accounts/" + qt(encodeAccountKey(address));
                settings.setValue(group + "/user", qt(address + "-user"));
                settings.setValue(group + "/password", qt(text + address));
            }
            // Binary data in the desktop program's own key; the load must still succeed with it
            // present.
            settings.setValue("window/geometry", QByteArray("\x01\xd9\0\x03", 4));
            // Flushed and checked before SettingsFile opens the file.
            settings.sync();
            ASSERT_EQ(settings.status(), QSettings::NoError);
        }
        SettingsFile ours(file);
        // false reads only, without writing missing defaults.
        const AppSettings loaded = ours.load(false);
        EXPECT_EQ(loaded.sdk.libraryPath, "C:/SDK/" + text);
        EXPECT_EQ(loaded.sdk.loginSymbol, "L" + text);
        EXPECT_EQ(loaded.sdk.encoding, SdkTextEncoding::Cp936);
        EXPECT_EQ(loaded.transfer.retries, 7);
        EXPECT_FALSE(loaded.transfer.checkComplete);
        EXPECT_EQ(loaded.minFree, "5%");
        EXPECT_EQ(loaded.account.user, "u" + text);
        EXPECT_EQ(loaded.account.password, text);
        // One account per address, with none merged or lost.
        EXPECT_EQ(ours.accounts().size(), kAddresses.size());
        for (const std::string& address : kAddresses) {
            const auto account = ours.storedAccount(address);
            ASSERT_TRUE(account) << address;
            EXPECT_EQ(account->user, address + "-user");
            EXPECT_EQ(account->password, text + address);
        }
    }
}

// The desktop program writes its keys first, SettingsFile adds accounts, and each hard text is
// then saved and read back through QSettings; the desktop keys must survive all of it.
TEST_F(CrossRead, WhatWeWroteIsReadByQSettingsAndItsOwnKeysSurvive) {
    {
        QSettings desktop(qt(file), QSettings::IniFormat);
        desktop.setValue("window/geometry", QByteArray("\x01\xd9\0\x03", 4));
        desktop.setValue("window/columns", QStringList{"10", "20"});
        desktop.setValue("language", "zh_CN");
        desktop.setValue("newTask/port", 9902);
    }
    {
        SettingsFile ours(file);
        // true writes the missing defaults, which the login/user and sdk/library checks below read
        // through QSettings.
        ours.load(true);
        // With seven addresses and fifteen texts, address i gets text i.
        for (std::size_t i = 0; i < kAddresses.size(); ++i)
            ours.setAccount(kAddresses[i], {kAddresses[i] + "-user", kHardTexts[i % kHardTexts.size()]});
    }
    for (std::size_t i = 0; i < kHardTexts.size(); ++i) {
        // A new SettingsFile for each text, so each save goes over the file the previous one
        // wrote.
        SettingsFile ours(file);
        ours.setAccount("10.1.1.1", {"u" + kHardTexts[i], kHardTexts[i]});
        QSettings desktop(qt(file), QSettings::IniFormat);
        EXPECT_EQ(desktop.status(), QSettings::NoError);
        const QString group = "accounts/" + qt(encodeAccountKey("10.1.1.1"));
        EXPECT_EQ(desktop.value(group + "/user").toString().toStdString(), "u" + kHardTexts[i]);
        EXPECT_EQ(desktop.value(group + "/password").toString().toStdString(), kHardTexts[i]);
    }
    QSettings desktop(qt(file), QSettings::IniFormat);
    for (std::size_t i = 0; i < kAddresses.size(); ++i) {
        const QString group = "accounts/" + qt(encodeAccountKey(kAddresses[i]));
        EXPECT_EQ(desktop.value(group + "/user").toString().toStdString(), kAddresses[i] + "-user");
        EXPECT_EQ(desktop.value(group + "/password").toString().toStdString(), kHardTexts[i % kHardTexts.size()]);
    }
    // The defaults written by load(true) are read by QSettings as SettingsFile wrote them.
    EXPECT_EQ(desktop.value("login/user").toString(), QString::fromStdString(LoginAccount{}.user));
    EXPECT_EQ(desktop.value("sdk/library").toString().toStdString(), SdkLibrarySettings{}.libraryPath);
    // The desktop program's byte array survives all our saves byte for byte.
    EXPECT_EQ(desktop.value("window/geometry").toByteArray(), QByteArray("\x01\xd9\0\x03", 4));
    EXPECT_EQ(desktop.value("window/columns").toStringList(), (QStringList{"10", "20"}));
    EXPECT_EQ(desktop.value("language").toString(), "zh_CN");
    EXPECT_EQ(desktop.value("newTask/port").toInt(), 9902);
}
