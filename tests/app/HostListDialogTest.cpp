/*
 * Drives the host list window through its named child controls: the list lst1, the entry field
 * edt1, the hostProblem label and its buttons. Of those buttons, spSkinButton3 adds, spSkinButton2
 * deletes and spSkinButton1 saves and hides. Each test gets its own temporary host file and
 * installs a RecordingPrompt as the application's error prompt, so file errors land in
 * prompt.errors. Showing the window reloads the file, and additions and deletions are not written
 * until the window is exited or closed.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include "tests/hosts/HostTestFiles.h"
#include "tests/support/TempFolder.h"
#include "app/DvrFetchApplication.h"
#include "app/HostListWindow.h"
#include "tests/support/RecordingPrompt.h"

using namespace dvr;
using namespace dvr::test;
namespace fs = std::filesystem;

namespace {

struct HostListDialog : ::testing::Test {
    test::TempFolder folder;
    fs::path hostFile = folder / kDefaultHostFileName;
    RecordingPrompt prompt;
    HostListWindow form;

    // setHostFile points the window at the temporary file. The destructor body clears the prompt
    // pointer while the prompt member still exists, so the application is never left pointing at a
    // destroyed prompt.
    HostListDialog() {
        form.setHostFile(hostFile);
        static_cast<DvrFetchApplication*>(QCoreApplication::instance())->setErrorPrompt(&prompt);
    }
    ~HostListDialog() override {
        static_cast<DvrFetchApplication*>(QCoreApplication::instance())->setErrorPrompt(nullptr);
    }

    template <typename Widget>
    Widget& child(const char* name) {
        auto* widget = form.findChild<Widget*>(name);
        // A missing control throws, so a renamed widget fails the test with its name instead of
        // dereferencing null.
        if (!widget) throw std::runtime_error(std::string("no control ") + name);
        return *widget;
    }
    QTreeWidget& lst1() { return child<QTreeWidget>("lst1"); }
    QLineEdit& edt1() { return child<QLineEdit>("edt1"); }
    void click(const char* button) { QTest::mouseClick(&child<QPushButton>(button), Qt::LeftButton); }
    // Types into edt1 and clicks the add button, as a user would.
    void addHost(const char* typed) {
        edt1().setText(QString::fromUtf8(typed));
        click("spSkinButton3");
    }

    void selectRow(QTreeWidgetItem* item) { lst1().setCurrentItem(item); }
};

// A saved tree: top-level hosts with every field set, one of them with children.
const std::vector<HostRow> kTree{
    HostRow{3, 4, 5, 6, {"192.168.0.22", "主机"}, {makeHostRow("child-a"), HostRow{0, 0, 0, 0, {}, {makeHostRow("grandchild")}}}},
    makeHostRow("10.0.0.5")};

}  // namespace

TEST_F(HostListDialog, LooksAsDesignedAndStartsEmpty) {
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("主机管理"));
    // The designed size is 344 by 383, and the window opens centred on the primary screen's
    // available area to within 2 pixels.
    EXPECT_EQ(form.size(), QSize(344, 383));
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(form.windowModality(), Qt::NonModal);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((form.geometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_EQ(form.hostFile(), fs::path(hostFile));
    // A window never given a file uses the relative name IPAddress.dat.
    EXPECT_EQ(HostListWindow().hostFile(), fs::path("IPAddress.dat"));  // relative: the current directory

    form.show();
    QTreeWidget& list = lst1();
    EXPECT_EQ(list.columnCount(), 1);
    EXPECT_EQ(list.headerItem()->text(0), "主机IP");
    EXPECT_EQ(list.header()->sectionSize(0), 203);
    EXPECT_EQ(list.height(), 233);
    EXPECT_EQ(list.geometry().top(), 0);
    EXPECT_EQ(list.width(), form.width());
    EXPECT_EQ(list.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list.topLevelItemCount(), 0);

    EXPECT_EQ(child<QLabel>("spsknlbl1").text(), "主机IP");
    EXPECT_TRUE(edt1().text().isEmpty());  // no real-looking address to add by mistake
    EXPECT_TRUE(edt1().placeholderText().contains("192.168.0.22"));
    EXPECT_FALSE(child<QLabel>("hostProblem").isVisibleTo(&form));
    EXPECT_GT(edt1().x(), child<QLabel>("spsknlbl1").x());
    EXPECT_GT(edt1().y(), list.geometry().bottom());
    int left = -1;
    // Each button's caption is checked, and each must sit to the right of the one before it and
    // below the entry field.
    for (const auto& [name, caption] : {std::pair{"spSkinButton3", "增加"}, {"spSkinButton2", "删除"},
                                        {"spSkinButton1", "退出"}}) {
        QPushButton& button = child<QPushButton>(name);
        EXPECT_EQ(button.text(), QString::fromUtf8(caption)) << name;
        EXPECT_GT(button.x(), left) << name;
        EXPECT_GT(button.y(), edt1().geometry().bottom()) << name;
        left = button.x();
    }
}

TEST_F(HostListDialog, EveryShowLoadsTheFileAndAMissingFileKeepsTheRows) {
    saveHostFile(hostFile, kTree);
    form.show();
    EXPECT_EQ(form.rows(), kTree);
    EXPECT_EQ(form.hostAddresses(), (std::vector<std::string>{"192.168.0.22", "10.0.0.5"}));
    EXPECT_EQ(lst1().topLevelItem(0)->child(0)->text(0), "child-a");  // children shown under parents

    // Added but not saved, so the reload on the next show replaces it with the file's single row.
    addHost("10.9.9.9");  // unsaved addition, dropped by the next load
    form.hide();
    saveHostAddresses(hostFile, {"1.1.1.1"});
    form.show();
    EXPECT_EQ(form.hostAddresses(), std::vector<std::string>{"1.1.1.1"});

    form.hide();
    // With the file gone, showing the window keeps the rows it already had and reports nothing.
    fs::remove(hostFile);
    form.show();
    EXPECT_EQ(form.hostAddresses(), std::vector<std::string>{"1.1.1.1"});
    EXPECT_TRUE(prompt.errors.empty());
}

TEST_F(HostListDialog, LoadWithoutShowingReplacesRowsOnlyWhenTheFileExists) {
    addHost("192.168.0.22");
    // No file exists yet, so the typed row survives the load.
    form.loadHostFileIfExists();
    EXPECT_EQ(form.hostAddresses(), std::vector<std::string>{"192.168.0.22"});
    saveHostFile(hostFile, kTree);
    form.loadHostFileIfExists();
    EXPECT_EQ(form.rows(), kTree);
}

TEST_F(HostListDialog, ShowingACutFileKeepsTheRowsReadAndReportsTheError) {
    const std::string bytes = serializeHostList({makeHostRow("a"), makeHostRow("b")});
    // The serialized list loses its last byte, so reading fails partway through.
    writeBytes(hostFile, bytes.substr(0, bytes.size() - 1));
    addHost("192.168.0.22");
    form.show();
    EXPECT_TRUE(form.isVisible());
    // The row read before the failure replaces the typed one, and the window still opens. The
    // reader's message reaches the prompt exactly once.
    EXPECT_EQ(form.hostAddresses(), std::vector<std::string>{"a"});
    EXPECT_EQ(prompt.errors, std::vector<std::string>{"Stream read error"});
}

TEST_F(HostListDialog, AddTakesReachableAddressesOnceAndSaysWhyItRefusesTheRestWithoutSaving) {
    form.show();
    QLabel& problem = child<QLabel>("hostProblem");
    const std::pair<const char*, const char*> refused[] = {
        {"   ", "请输入主机地址。"},
        {"not an ip!", "这不是IP地址或主机名。"},
        {"10.0.0.5:70000", "端口必须是1到65535。"},
    };
    for (const auto& [typed, why] : refused) {
        addHost(typed);
        EXPECT_EQ(problem.text(), QString::fromUtf8(why)) << typed;
        EXPECT_TRUE(problem.isVisibleTo(&form)) << typed;
        EXPECT_EQ(edt1().text(), QString::fromUtf8(typed));  // left for correcting
    }
    EXPECT_TRUE(form.rows().empty());

    // Surrounding spaces are trimmed. After a successful add the problem label hides again and the
    // field is cleared.
    addHost(" 10.0.0.5 ");
    EXPECT_FALSE(problem.isVisibleTo(&form));
    EXPECT_TRUE(edt1().text().isEmpty());
    addHost("10.0.0.5");
    EXPECT_EQ(problem.text(), QString::fromUtf8("这个主机已经在列表中。"));
    addHost("[fe80::1]:9901");
    EXPECT_EQ(form.hostAddresses(), (std::vector<std::string>{"10.0.0.5", "[fe80::1]:9901"}));
    // Accepted additions are held in memory only; the file is still not written.
    EXPECT_FALSE(fs::exists(hostFile));
}

// Enter in the field adds; Delete in the list deletes the focused row; a refused text and its
// reason are gone when the dialog is opened again.
TEST_F(HostListDialog, EnterAddsDeleteDeletesAndAReopenedDialogStartsClean) {
    form.show();
    edt1().setText("10.0.0.7");
    QTest::keyClick(&edt1(), Qt::Key_Return);
    EXPECT_EQ(form.hostAddresses(), std::vector<std::string>{"10.0.0.7"});
    edt1().setText("10.0.0.7:9901");
    // With the default port 9901 written out, this is the host already listed.
    QTest::keyClick(&edt1(), Qt::Key_Return);
    QLabel& problem = child<QLabel>("hostProblem");
    EXPECT_EQ(problem.text(), QString::fromUtf8("这个主机已经在列表中。"));

    // close saves and hides the window. The next show reloads the saved file and starts with an
    // empty field and no problem line.
    form.close();
    form.show();
    EXPECT_TRUE(edt1().text().isEmpty());
    EXPECT_FALSE(problem.isVisibleTo(&form));

    selectRow(lst1().topLevelItem(0));
    lst1().setFocus();
    QTest::keyClick(&lst1(), Qt::Key_Delete);
    EXPECT_TRUE(form.hostAddresses().empty());
}

TEST_F(HostListDialog, DeleteRemovesTheFocusedRowWithItsChildren) {
    saveHostFile(hostFile, kTree);
    form.show();
    click("spSkinButton2");  // nothing focused: nothing happens
    EXPECT_EQ(form.rows(), kTree);

    // child(1) is the row that holds the grandchild. Deleting it removes the whole subtree, which
    // is the last child in kTree.
    selectRow(lst1().topLevelItem(0)->child(1));
    click("spSkinButton2");
    std::vector<HostRow> expected = kTree;
    expected[0].children.pop_back();
    EXPECT_EQ(form.rows(), expected);

    selectRow(lst1().topLevelItem(0));
    click("spSkinButton2");
    EXPECT_EQ(form.rows(), std::vector<HostRow>{makeHostRow("10.0.0.5")});
    EXPECT_EQ(readBytes(hostFile), serializeHostList(kTree));  // nothing saved yet
}

TEST_F(HostListDialog, ExitSavesEverythingAndHides) {
    saveHostFile(hostFile, kTree);
    form.show();
    addHost("172.16.0.1");
    click("spSkinButton1");
    EXPECT_FALSE(form.isVisible());
    std::vector<HostRow> expected = kTree;
    expected.push_back(makeHostRow("172.16.0.1"));
    EXPECT_EQ(readBytes(hostFile), serializeHostList(expected));
    EXPECT_TRUE(prompt.errors.empty());
}

TEST_F(HostListDialog, TextsThatAreNotCodePage936AreSavedBackWithTheirBytes) {
    // A host an older program wrote with a stray byte, and a child with cut-off lead bytes.
    const std::string rows = rowHeader(0, -1, -1, 0, 1, 2) + le32(11) + "192.168.0.\xFF" + le32(3) + "\xD6\xF7\xB0" +
                             rowHeader(1, 2, 3, 4, 0, 1) + le32(1) + "\x81";
    // After one host is added the second word grows from 1 to 2, so it counts top-level rows.
    writeBytes(hostFile, le32(-1) + le32(1) + rows);
    form.show();
    // The stray byte cannot be shown as it is, so the list shows a substitute character in its
    // place.
    EXPECT_EQ(lst1().topLevelItem(0)->text(0), QString::fromUtf8("192.168.0.\xEF\xBF\xBD"));
    addHost("192.168.0.22");
    click("spSkinButton1");
    // The original rows come back byte for byte rather than re-encoded from their shown text. The
    // new host is appended after them with its own header.
    EXPECT_EQ(readBytes(hostFile),
              le32(-1) + le32(2) + rows + rowHeader(0, -1, -1, 0, 0, 1) + le32(12) + "192.168.0.22");
}

TEST_F(HostListDialog, ClosingAnyWaySaves) {
    form.show();
    addHost("192.168.0.22");
    // close returns true once the save succeeds.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(readBytes(hostFile), serializeHostList({makeHostRow("192.168.0.22")}));
}

TEST_F(HostListDialog, FailedSaveKeepsTheDialogOpenAndShowsTheError) {
    // The parent folder does not exist, so creating the file fails.
    const fs::path unwritable = folder / "missing-folder" / kDefaultHostFileName;
    form.setHostFile(unwritable);
    form.show();
    addHost("192.168.0.22");
    click("spSkinButton1");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(prompt.errors, std::vector<std::string>{"Cannot create file " + unwritable.string()});

    EXPECT_FALSE(form.close());  // the title bar's close saves too, and fails the same way
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(prompt.errors.size(), 2u);
    EXPECT_EQ(form.hostAddresses(), std::vector<std::string>{"192.168.0.22"});
    // Called directly, the save handler throws HostFileError, while the button and close paths
    // above reported it through the prompt and kept the window open.
    EXPECT_THROW(form.saveAndCloseClicked(), HostFileError);
}
