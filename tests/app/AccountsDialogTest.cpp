// The accounts dialog over a settings file of the test's own.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <stdexcept>
#include <string>

#include "app/AccountsDialog.h"
#include "config/SettingsFile.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

// Members are built in declaration order, so the folder and settings file exist before the dialog
// that is handed them.
struct AccountsDialogFixture : ::testing::Test {
    test::TempFolder folder;
    SettingsFile settings{folder.path() + "/dvrfetch.ini"};
    test::RecordingPrompt prompt;
    AccountsDialog dialog{settings, prompt};

    template <typename Widget>
    Widget& child(const char* name) {
        // Looks the control up by object name, so a renamed control fails the test with its name
        // rather than crashing.
        auto* widget = dialog.findChild<Widget*>(name);
        if (!widget) throw std::runtime_error(std::string("no control ") + name);
        return *widget;
    }
    QTreeWidget& list() { return child<QTreeWidget>("accountList"); }
    QLineEdit& field(const char* name) { return child<QLineEdit>(name); }
    // Clearing first and then sending real key clicks makes the field hold exactly the typed text,
    // as a user would leave it.
    void type(const char* name, const QString& text) {
        field(name).clear();
        QTest::keyClicks(&field(name), text);
    }
    void click(const char* name) { QTest::mouseClick(&child<QPushButton>(name), Qt::LeftButton); }
    // Reads each list row as its first column, the address, and its second, the user; no password
    // column is read.
    std::vector<std::pair<std::string, std::string>> rows() {
        std::vector<std::pair<std::string, std::string>> shown;
        for (int i = 0; i < list().topLevelItemCount(); ++i)
            shown.emplace_back(list().topLevelItem(i)->text(0).toStdString(), list().topLevelItem(i)->text(1).toStdString());
        return shown;
    }
};

}  // namespace

TEST_F(AccountsDialogFixture, AddChangeAndRemoveWithoutEverShowingAPassword) {
    // Stored before show, so the dialog must list an account it did not create itself.
    settings.setAccount("10.0.0.5:9901", {"viewer", "stored-secret"});
    dialog.show();
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::string>>{{"10.0.0.5:9901", "viewer"}}));
    EXPECT_EQ(field("passwordEdit").echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field("passwordEdit").text().isEmpty());

    // Add.
    type("addressEdit", "192.168.0.22");
    type("userEdit", "cam");
    type("passwordEdit", "pw9");
    click("saveButton");
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::string>>{{"10.0.0.5:9901", "viewer"}, {"192.168.0.22", "cam"}}));
    EXPECT_EQ(settings.accountFor("192.168.0.22").password, "pw9");
    // After a save, the password field is emptied again so the typed password does not stay on
    // screen.
    EXPECT_TRUE(field("passwordEdit").text().isEmpty());

    // Choosing a row offers its address and user, never its password.
    list().setCurrentItem(list().topLevelItem(0));
    EXPECT_EQ(field("addressEdit").text(), "10.0.0.5:9901");
    EXPECT_EQ(field("userEdit").text(), "viewer");
    EXPECT_TRUE(field("passwordEdit").text().isEmpty());

    // Change the user only: the stored password stays; then the password too.
    type("userEdit", "operator");
    click("saveButton");
    EXPECT_EQ(settings.accountFor("10.0.0.5:9901").user, "operator");
    EXPECT_EQ(settings.accountFor("10.0.0.5:9901").password, "stored-secret");
    // Selected again because the save may reset the selection; this time a new password replaces
    // the stored one.
    list().setCurrentItem(list().topLevelItem(0));
    type("passwordEdit", "new-secret");
    click("saveButton");
    EXPECT_EQ(settings.accountFor("10.0.0.5:9901").password, "new-secret");

    // Remove.
    list().setCurrentItem(list().topLevelItem(1));
    click("removeButton");
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::string>>{{"10.0.0.5:9901", "operator"}}));
    EXPECT_FALSE(settings.storedAccount("192.168.0.22"));

    // Reopened from the file: the same list, the password field empty.
    SettingsFile reopened(folder.path() + "/dvrfetch.ini");
    AccountsDialog again(reopened, prompt);
    again.show();
    auto* password = again.findChild<QLineEdit*>("passwordEdit");
    ASSERT_TRUE(password);
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_EQ(again.findChild<QTreeWidget*>("accountList")->topLevelItemCount(), 1);
    // No prompt was raised at any step, so each save was accepted.
    EXPECT_TRUE(prompt.messages.empty());
}

// A save without an address and one without a user must both be refused with the same message.
TEST_F(AccountsDialogFixture, AnAccountNeedsAnAddressAndAUser) {
    dialog.show();
    type("userEdit", "cam");
    click("saveButton");
    type("addressEdit", "192.168.0.22");
    field("userEdit").clear();
    click("saveButton");
    EXPECT_EQ(prompt.messages, (std::vector<std::string>{"请输入主机IP和用户名", "请输入主机IP和用户名"}));
    EXPECT_TRUE(settings.accounts().empty());

    // An address no DVR can have is refused with why, and nothing is stored.
    prompt.messages.clear();
    type("userEdit", "cam");
    // An address that is no host name and one with port 70000, above 65535, are each refused; the
    // message names the typed text, then a line break, then the reason.
    for (const auto& [typed, why] : {std::pair{"not an ip!", "这不是IP地址或主机名。"}, std::pair{"10.0.0.5:70000", "端口必须是1到65535。"}}) {
        type("addressEdit", typed);
        click("saveButton");
        EXPECT_EQ(prompt.messages.back(), std::string(typed) + "\n" + why);
    }
    // Neither refused address left an account behind.
    EXPECT_TRUE(settings.accounts().empty());
}
