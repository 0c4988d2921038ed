#include <gtest/gtest.h>

#include <cstring>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <chrono>
#include <thread>

#include "sim/DvrSimulator.h"
#include "tests/support/DownloadSessionProbe.h"
#include "sim/SimConfig.h"
#include "engine/PlainTaskList.h"
#include "ledger/Ledger.h"
#include "engine/DownloadSession.h"
#include "app/MainWindow.h"
#include "app/HostListWindow.h"
#include "app/NewTaskDialog.h"
#include "app/TimelineWidget.h"
#include "lanes/LaneTime.h"
#include "sdk/LibrarySdk.h"
#include "tests/support/EngineFixture.h"
#include "sdk/LoginErrorCodes.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/ListedRecording.h"
#include "tests/support/NativePath.h"
#include "tests/support/ProcessEvents.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

// Remembers, for each message, whether the DVR session was still open and how many rows the
// grid held at that moment.
struct QueryPrompt final : test::RecordingPrompt {
    test::FakeSdk* sdk = nullptr;
    NetFileListModel* grid = nullptr;
    std::vector<std::size_t> logoutsAtMessage;
    std::vector<int> rowsAtMessage;
    void showMessage(const std::string& text) override {
        logoutsAtMessage.push_back(sdk->logouts.size());
        rowsAtMessage.push_back(grid->rowCount());
        RecordingPrompt::showMessage(text);
    }
};

RecordFileInfo record(int hour, std::int32_t sizeKb) { return test::recordingAt(hour, sizeKb); }

template <typename Widget>
Widget& child(QWidget& form, const char* name) {
    auto* widget = form.findChild<Widget*>(name);
    if (!widget) throw std::runtime_error(std::string("no widget ") + name);
    return *widget;
}

// Aims the dialog at a simulated DVR on 127.0.0.1 and the whole of 2 June 2008.
void askForTheWholeDayAt(NewTaskDialog& form, std::uint16_t port) {
    child<QComboBox>(form, "edt1").addItem("127.0.0.1");
    child<QLineEdit>(form, "edt2").setText(QString::number(port));
    child<QDateEdit>(form, "DateTimePicker1").setDate(QDate(2008, 6, 2));
    child<QTimeEdit>(form, "DateTimePicker2").setTime(QTime(0, 0, 0));
    child<QDateEdit>(form, "DateTimePicker3").setDate(QDate(2008, 6, 2));
    child<QTimeEdit>(form, "DateTimePicker4").setTime(QTime(23, 59, 59));
}

struct NewFormFixture : ::testing::Test {
    test::FakeSdk sdk;
    QueryPrompt prompt;
    LoginAccount account;
    PlainTaskList tasks;
    test::RecordingOwner poster;
    DownloadSession session{sdk, tasks, poster};
    test::TempFolder folder;
    HostListWindow hosts;
    NewTaskDialog form{session, account, prompt};

    void SetUp() override {
        prompt.sdk = &sdk;
        prompt.grid = &form.fileList();
        hosts.setHostFile(folder.path() + "/no-such-host-file.dat");
        hosts.setRows({makeHostRow("192.168.0.22"), makeHostRow("10.0.0.5")});
        form.setHostList(hosts);
        // Channel 2 holds three files of 2048, 1000 and 1952 KB; channel 5 one of 7 KB.
        sdk.onRecordFiles = [](std::int32_t channel, RecordFileInfo* out, std::int32_t, std::int32_t* count) {
            *count = 0;
            if (channel == 1) {
                out[0] = record(1, 2048);
                out[1] = record(2, 1000);
                out[2] = record(3, 1952);
                *count = 3;
            } else if (channel == 4) {
                out[0] = record(4, 7);
                *count = 1;
            }
            return 1;
        };
        form.show();
    }
    void TearDown() override { form.hide(); }

    QPushButton& button(const char* name) { return child<QPushButton>(form, name); }
    QLineEdit& edit(const char* name) { return child<QLineEdit>(form, name); }
    QComboBox& combo(const char* name) { return child<QComboBox>(form, name); }

    void chooseFolder() {
        prompt.chosenDirectory = folder.path() + "/out";
        form.chooseFolderClicked();
    }
    void tick(int row, bool checked) {
        form.fileList().setData(form.fileList().index(row, 0), checked ? Qt::Checked : Qt::Unchecked,
                                Qt::CheckStateRole);
    }
};

}  // namespace

TEST_F(NewFormFixture, HasTheControlsCaptionsAndColumns) {
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("新建任务"));
    EXPECT_EQ(form.size(), QSize(803, 538));
    EXPECT_TRUE(form.isModal());
    EXPECT_FALSE(combo("edt1").isEditable());
    EXPECT_EQ(edit("edt2").text(), "9901");
    EXPECT_FALSE(edit("edt3").isEnabled());
    QComboBox& channels = combo("cbb1");
    ASSERT_EQ(channels.count(), 17);
    EXPECT_EQ(channels.itemText(0), QString::fromUtf8("全"));
    EXPECT_EQ(channels.itemText(16), "16");
    const std::pair<const char*, const char*> buttons[] = {{"spSkinButton2", "查询"},   {"spSkinButton3", "开始下载"},
                                                           {"spSkinButton4", "选择全部"}, {"spSkinButton5", "取消选择"},
                                                           {"spSkinButton1", "取消"},   {"btn4", "..."}};
    for (const auto& [name, text] : buttons) EXPECT_EQ(button(name).text(), QString::fromUtf8(text)) << name;
    EXPECT_EQ(child<QTabWidget>(form, "spSkinPageControl1").tabText(0), QString::fromUtf8("文件列表"));

    QTreeView& grid = form.netFileList();
    EXPECT_EQ(grid.objectName(), "NetFileList");
    EXPECT_FALSE(grid.isSortingEnabled());
    const char* headers[] = {"选择", "开始时间", "结束时间", "", "文件大小", "", "", "", "通道号"};
    for (int column = 0; column < 9; ++column) {
        EXPECT_EQ(form.fileList().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString::fromUtf8(headers[column]));
        EXPECT_EQ(grid.header()->isSectionHidden(column), column == 3 || (column >= 5 && column <= 7)) << column;
    }
    EXPECT_EQ(grid.header()->sectionSize(0), 115);
    EXPECT_EQ(grid.header()->sectionSize(1), 204);
}

TEST_F(NewFormFixture, ShowOffersTheHostsAndSetsThePickersOnlyTheFirstTime) {
    QComboBox& addresses = combo("edt1");
    ASSERT_EQ(addresses.count(), 2);
    EXPECT_EQ(addresses.currentText(), "192.168.0.22");
    EXPECT_EQ(addresses.itemText(1), "10.0.0.5");
    const QDate today = QDate::currentDate();
    EXPECT_EQ(child<QDateEdit>(form, "DateTimePicker1").date(), today.addDays(-1));
    EXPECT_EQ(child<QDateEdit>(form, "DateTimePicker3").date(), today);
    EXPECT_LE(std::abs(child<QTimeEdit>(form, "DateTimePicker2").time().secsTo(QTime::currentTime())), 5);

    child<QDateEdit>(form, "DateTimePicker1").setDate(QDate(2008, 6, 1));
    combo("cbb1").setCurrentIndex(3);
    hosts.setRows({makeHostRow("172.16.1.1")});
    form.hide();
    form.show();

    EXPECT_EQ(child<QDateEdit>(form, "DateTimePicker1").date(), QDate(2008, 6, 1));
    EXPECT_EQ(combo("cbb1").currentIndex(), 0);
    ASSERT_EQ(addresses.count(), 1);
    EXPECT_EQ(addresses.currentText(), "172.16.1.1");
}

TEST_F(NewFormFixture, QueryWithoutAFolderOnlyAsksForOne) {
    form.queryClicked();
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"请选择目录!!"});
    EXPECT_EQ(sdk.loginCount.load(), 0);
}

// The field and the picker show folders with the system's separators; the root ("/", or "C:/"
// on Windows) keeps the one it ends in. The picker's home is a folder of the test's own and the
// folder chosen first one that does not exist, so nothing on the machine (its home folder as
// the system reports it from one call to the next, what lies under its root) decides the result.
TEST_F(NewFormFixture, FolderPickerAppendsTheSeparatorOnlyWhenMissing) {
    const std::string home = folder.path() + "/home";
    std::filesystem::create_directories(home);
    form.setPickerHome(QString::fromStdString(home));
    const std::string root = QDir::rootPath().toStdString();
    const std::string gone = QDir::fromNativeSeparators(QString::fromStdString(folder.path())).toStdString() + "/gone/video";
    prompt.chosenDirectory = gone;
    form.chooseFolderClicked();
    EXPECT_EQ(edit("edt3").text().toStdString(), test::nativePath(gone + "/"));
    prompt.chosenDirectory = root;
    form.chooseFolderClicked();
    EXPECT_EQ(edit("edt3").text().toStdString(), test::nativePath(root));
    prompt.chosenDirectory.reset();
    form.chooseFolderClicked();
    EXPECT_EQ(edit("edt3").text().toStdString(), test::nativePath(root));
    // Before a folder was chosen the picker opens in the home folder; "gone/video" does not
    // exist, so the next one did too.
    const std::string inHome = "选择目录 @ " + test::nativePath(home);
    ASSERT_EQ(prompt.directoryRequests.size(), 3u);
    EXPECT_EQ(prompt.directoryRequests[0], inHome);
    EXPECT_EQ(prompt.directoryRequests[1], inHome);
    EXPECT_EQ(prompt.directoryRequests[2], "选择目录 @ " + test::nativePath(root));
}

TEST_F(NewFormFixture, QueryFillsTheGridAndShowsTheCountUnderIt) {
    sdk.onChannelNames = [](ChannelNameBuffer* names) { std::memcpy(names->slot[1], "Door 2", 7); };
    chooseFolder();
    combo("cbb1").setCurrentIndex(0);
    form.queryClicked();

    EXPECT_TRUE(prompt.messages.empty());  // no box to close
    EXPECT_EQ(form.queryStatusText(), QString::fromUtf8("查询个数:4"));
    EXPECT_EQ(sdk.logouts.size(), 1u);
    NetFileListModel& grid = form.fileList();
    ASSERT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.cellText(0, 0), "True");
    EXPECT_EQ(grid.cellText(0, 1), "2008年6月2日1时5分0秒");
    EXPECT_EQ(grid.cellText(0, 2), "2008年6月2日1时35分0秒");
    EXPECT_EQ(grid.cellText(0, 4), "2048");
    EXPECT_EQ(grid.cellText(3, 6), "3");
    EXPECT_EQ(grid.cellText(2, 8), "2通道");
    EXPECT_EQ(grid.cellText(3, 8), "5通道");
    // The column keeps the channel's number; its tool tip names it as its files are named.
    EXPECT_EQ(grid.data(grid.index(2, 8), Qt::ToolTipRole).toString(), "Door_2");
    EXPECT_EQ(grid.data(grid.index(3, 8), Qt::ToolTipRole).toString(), QString::fromUtf8("5通道"));
    EXPECT_EQ(form.netFileList().currentIndex().row(), 0);
    EXPECT_TRUE(form.netFileList().selectionModel()->isRowSelected(0, {}));
    EXPECT_TRUE(button("spSkinButton3").isEnabled());
    EXPECT_TRUE(button("spSkinButton2").isEnabled());
    EXPECT_TRUE(button("spSkinButton3").isDefault());  // Enter starts what was listed
    EXPECT_FALSE(button("spSkinButton2").isDefault());
    EXPECT_EQ(grid.flags(grid.index(0, 0)) & Qt::ItemIsUserCheckable, Qt::ItemIsUserCheckable);
    EXPECT_EQ(grid.flags(grid.index(0, 1)) & (Qt::ItemIsUserCheckable | Qt::ItemIsEditable), Qt::NoItemFlags);

    // Another show clears the grid and needs a new query before a start.
    form.hide();
    form.show();
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_FALSE(button("spSkinButton3").isEnabled());
}

TEST_F(NewFormFixture, FailedLoginKeepsGridAndStartButton) {
    chooseFolder();
    combo("cbb1").setCurrentIndex(2);
    form.queryClicked();
    ASSERT_EQ(form.fileList().rowCount(), 3);
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{0}; };
    sdk.loginErrorCode = login_error::kWrongAccount;

    form.queryClicked();

    // A wrong password is not the network: the message names the DVR and what is wrong.
    EXPECT_EQ(prompt.messages.back(), "无法登录 192.168.0.22:9901：用户名或密码错误");
    EXPECT_EQ(form.fileList().rowCount(), 3);
    EXPECT_TRUE(button("spSkinButton3").isEnabled());

    // Nothing answering may be a wrong port as much as the network: the address and port tried
    // are named.
    sdk.loginErrorTable = &standInLoginErrors();
    sdk.loginErrorCode = login_error::kConnectFailed;
    edit("edt2").setText("9930");
    form.queryClicked();
    EXPECT_EQ(prompt.messages.back(), "无法连接前端主机，请检查网络\n地址和端口：192.168.0.22:9930");
}

// The port field follows the host entry chosen (the default port for a plain one), also when
// the entry chosen is the current one; a port typed after choosing is what the query uses.
TEST_F(NewFormFixture, ThePortFollowsTheChosenHostEntry) {
    hosts.setRows({makeHostRow("127.0.0.1:9911"), makeHostRow("127.0.0.1:9920"), makeHostRow("127.0.0.2")});
    form.prepareOnShow();
    EXPECT_EQ(edit("edt2").text(), "9911");
    combo("edt1").setCurrentIndex(1);
    EXPECT_EQ(edit("edt2").text(), "9920");
    combo("edt1").setCurrentIndex(2);
    EXPECT_EQ(edit("edt2").text(), "9901");
    combo("edt1").setCurrentIndex(0);
    edit("edt2").setText("9901");
    emit combo("edt1").activated(0);  // the same entry chosen again from the list
    EXPECT_EQ(edit("edt2").text(), "9911");

    edit("edt2").setText("9930");
    chooseFolder();
    form.queryClicked();
    EXPECT_EQ(sdk.lastAddress, "127.0.0.1");
    EXPECT_EQ(sdk.lastPort, 9930);
}

// Opened again later, the range's end is the time of that opening, until the user sets an end.
TEST_F(NewFormFixture, TheRangeEndsNowOnEveryOpeningUntilTheUserSetsAnEnd) {
    QDateEdit& endDate = child<QDateEdit>(form, "DateTimePicker3");
    QTimeEdit& endTime = child<QTimeEdit>(form, "DateTimePicker4");
    // As if the dialog had been opened an hour and a day ago.
    endDate.blockSignals(true);
    endTime.blockSignals(true);
    endDate.setDate(QDate::currentDate().addDays(-1));
    endTime.setTime(QTime::currentTime().addSecs(-3600));
    endDate.blockSignals(false);
    endTime.blockSignals(false);
    form.hide();
    form.show();
    EXPECT_EQ(endDate.date(), QDate::currentDate());
    EXPECT_LE(std::abs(endTime.time().secsTo(QTime::currentTime())), 5);

    endDate.setDate(QDate(2008, 6, 2));
    endTime.setTime(QTime(23, 0, 0));
    form.hide();
    form.show();
    EXPECT_EQ(endDate.date(), QDate(2008, 6, 2));
    EXPECT_EQ(endTime.time(), QTime(23, 0, 0));
}

TEST_F(NewFormFixture, AListingThatStopsEarlyIsSaidAfterTheCount) {
    // Channel 1 answers the same full page however it is asked: the query cannot go on.
    sdk.onRecordFiles = [](std::int32_t channel, RecordFileInfo* out, std::int32_t capacity, std::int32_t* count) {
        *count = channel == 0 ? capacity : 0;
        for (int i = 0; i < *count; ++i) out[i] = record(1, 5);
        return 1;
    };
    chooseFolder();
    form.queryClicked();
    EXPECT_TRUE(prompt.messages.empty());
    const QStringList lines = form.queryStatusText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::fromUtf8("查询个数:1000"));
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("1通道的录像未能全部列出"))) << lines[1].toStdString();
}

TEST_F(NewFormFixture, TheQueryLogsInWithTheChosenAddresssAccount) {
    // Two DVRs behind one address have accounts of their own: the lookup gets the port too.
    NewTaskDialog perDvr(session, [](const std::string& address, std::uint16_t port) {
        return address == "10.0.0.5" && port == 9901 ? LoginAccount{"cam", "pw9"} : LoginAccount{"admin", "qorvu"};
    }, prompt);
    perDvr.setHostList(hosts);
    perDvr.show();
    prompt.chosenDirectory = folder.path() + "/out";
    perDvr.chooseFolderClicked();
    child<QComboBox>(perDvr, "edt1").setCurrentIndex(1);
    perDvr.queryClicked();
    EXPECT_EQ(sdk.lastAddress, "10.0.0.5");
    EXPECT_EQ(sdk.lastUser, "cam");
    EXPECT_EQ(sdk.lastPassword, "pw9");
    child<QComboBox>(perDvr, "edt1").setCurrentIndex(0);
    perDvr.queryClicked();
    EXPECT_EQ(sdk.lastUser, "admin");
    child<QComboBox>(perDvr, "edt1").setCurrentIndex(1);
    child<QLineEdit>(perDvr, "edt2").setText("9902");
    perDvr.queryClicked();
    EXPECT_EQ(sdk.lastUser, "admin");
    perDvr.hide();
}

TEST_F(NewFormFixture, NothingFoundDisablesTheStart) {
    chooseFolder();
    combo("cbb1").setCurrentIndex(16);
    form.queryClicked();
    EXPECT_EQ(form.queryStatusText(), QString::fromUtf8("查询个数:0"));
    EXPECT_FALSE(button("spSkinButton3").isEnabled());
    EXPECT_EQ(sdk.queriedChannels, std::vector<std::int32_t>{15});
}

TEST_F(NewFormFixture, TheWindowKeepsHandlingEventsWhileTheSdkWorks) {
    chooseFolder();
    // The login only returns once the UI thread has run a timer; a blocked UI thread would
    // leave it waiting until the deadline and the login would fail.
    std::atomic<bool> uiRan{false};
    bool inputsOffDuringQuery = false;
    sdk.onLogin = [&](const char*, std::uint16_t) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!uiRan && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return SdkHandle{uiRan ? 7 : 0};
    };
    QTimer::singleShot(0, &form, [&] {
        inputsOffDuringQuery = form.queryRunning() && !button("spSkinButton2").isEnabled() &&
                               !form.netFileList().isEnabled();
        uiRan = true;
    });

    form.queryClicked();

    EXPECT_TRUE(uiRan);
    EXPECT_TRUE(inputsOffDuringQuery);
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{7});
    EXPECT_TRUE(button("spSkinButton2").isEnabled());
    EXPECT_FALSE(form.queryRunning());
}

// A DVR that never answers: the dialog says the query runs, 取消 stays usable and stops the
// wait; the login left behind finishes on its own and logs out, its listing never shown, and
// the next query works.
TEST_F(NewFormFixture, AQueryThatHangsSaysSoAndCanBeCancelled) {
    chooseFolder();
    std::atomic<bool> releaseLogin{false};
    std::atomic<int> loginsStarted{0};
    sdk.onLogin = [&](const char*, std::uint16_t) {
        if (++loginsStarted == 1)
            while (!releaseLogin) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return SdkHandle{7};
    };
    bool cancelUsable = false;
    QString noteWhileRunning;
    QTimer::singleShot(50, &form, [&] {
        cancelUsable = button("spSkinButton1").isEnabled() && !button("spSkinButton2").isEnabled();
        noteWhileRunning = child<QLabel>(form, "listingNote").text();
        button("spSkinButton1").click();
    });
    form.show();
    form.queryClicked();  // returns once 取消 was clicked

    EXPECT_TRUE(cancelUsable);
    EXPECT_TRUE(noteWhileRunning.startsWith(QString::fromUtf8("正在查询 "))) << noteWhileRunning.toStdString();
    EXPECT_FALSE(form.queryRunning());
    EXPECT_TRUE(form.isVisible());  // 取消 stopped the query, not the dialog
    EXPECT_TRUE(button("spSkinButton2").isEnabled());
    releaseLogin = true;
    ASSERT_TRUE(test::processEventsUntil([&] {
        std::lock_guard lock(sdk.mutex);
        return sdk.logouts.size() == 1;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.fileList().rowCount(), 0);  // the abandoned listing is dropped

    form.queryClicked();
    EXPECT_EQ(form.fileList().rowCount(), 4);
    EXPECT_EQ(form.queryStatusText(), QString::fromUtf8("查询个数:4"));
}

TEST_F(NewFormFixture, UntickingAFileThenStartingGivesTheTaskTheRest) {
    chooseFolder();
    combo("cbb1").setCurrentIndex(2);
    form.queryClicked();
    ASSERT_EQ(session.currentJob()->selectedSize, 5000);

    tick(0, false);
    EXPECT_EQ(form.fileList().cellText(0, 0), "False");
    EXPECT_EQ(session.currentJob()->selectedSize, 2952);
    EXPECT_EQ(session.currentJob()->selectedCount, 2);
    EXPECT_EQ(session.currentJob()->selected, (std::vector<std::int32_t>{0, 1, 1}));

    form.startDownloadClicked();

    ASSERT_EQ(tasks.rows().size(), 1u);
    const TaskRow& row = *tasks.rows()[0];
    EXPECT_EQ(row.cellText(TaskCell::State), "正在连接");
    EXPECT_EQ(row.cellText(TaskCell::Address), "192.168.0.22");
    EXPECT_EQ(row.cellText(TaskCell::Port), "9901");
    EXPECT_EQ(row.cellText(TaskCell::Channel), "2");
    EXPECT_EQ(row.cellText(TaskCell::FileCount), "2");
    EXPECT_EQ(row.cellText(TaskCell::TotalSize), "2.9 M");
    ASSERT_EQ(poster.starts.size(), 1u);
    EXPECT_EQ(taskKeyOfRow(row), poster.starts[0]);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    std::lock_guard lock(DownloadSessionProbe(session).lock());
    EXPECT_EQ(DownloadSessionProbe(session).tasks().find(poster.starts[0])->job, session.currentJob());
}

TEST_F(NewFormFixture, SelectAllAfterTwoUntickingsAndStartWithNothingTicked) {
    chooseFolder();
    form.queryClicked();
    tick(1, false);
    tick(3, false);
    ASSERT_EQ(session.currentJob()->selectedCount, 2);

    form.selectAllClicked();
    EXPECT_EQ(session.currentJob()->selectedCount, session.currentJob()->count);
    EXPECT_EQ(session.currentJob()->selectedSize, session.currentJob()->totalSize);
    EXPECT_EQ(form.fileList().cellText(3, 0), "True");

    // Nothing ticked, nothing to start: no empty task.
    form.clearSelectionClicked();
    for (int row = 0; row < 4; ++row) EXPECT_EQ(form.fileList().cellText(row, 0), "False");
    EXPECT_FALSE(button("spSkinButton3").isEnabled());
    form.startDownloadClicked();
    EXPECT_TRUE(tasks.rows().empty());

    tick(2, true);
    EXPECT_TRUE(button("spSkinButton3").isEnabled());
    tick(2, false);
    EXPECT_FALSE(button("spSkinButton3").isEnabled());
    form.selectAllClicked();
    EXPECT_TRUE(button("spSkinButton3").isEnabled());
}

// Whatever the user edits after a query, the listing no longer answers the fields: it goes,
// and no task can be made from it until the next query.
TEST_F(NewFormFixture, AnyChangeAfterTheQueryClearsTheListingUntilTheNextQuery) {
    QLabel& note = child<QLabel>(form, "listingNote");
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"host", [&] { combo("edt1").setCurrentIndex(1); }},
        {"port", [&] { edit("edt2").setText("9902"); }},
        {"channel", [&] { combo("cbb1").setCurrentIndex(5); }},
        {"start date", [&] { child<QDateEdit>(form, "DateTimePicker1").setDate(QDate(2008, 6, 1)); }},
        {"start time", [&] { child<QTimeEdit>(form, "DateTimePicker2").setTime(QTime(1, 2, 3)); }},
        {"end date", [&] { child<QDateEdit>(form, "DateTimePicker3").setDate(QDate(2008, 6, 3)); }},
        {"end time", [&] { child<QTimeEdit>(form, "DateTimePicker4").setTime(QTime(4, 5, 6)); }},
        {"folder",
         [&] {
             prompt.chosenDirectory = folder.path() + "/elsewhere";
             form.chooseFolderClicked();
         }},
    };
    for (const auto& [field, change] : changes) {
        SCOPED_TRACE(field);
        form.hide();
        form.show();
        combo("edt1").setCurrentIndex(0);
        combo("cbb1").setCurrentIndex(0);
        chooseFolder();
        form.queryClicked();
        ASSERT_EQ(form.fileList().rowCount(), 4);
        ASSERT_TRUE(button("spSkinButton3").isEnabled());
        EXPECT_FALSE(note.isVisibleTo(&form));
        const auto listedJob = session.currentJob();

        change();

        EXPECT_EQ(form.fileList().rowCount(), 0);
        EXPECT_FALSE(button("spSkinButton3").isEnabled());
        EXPECT_TRUE(button("spSkinButton2").isDefault());  // Enter queries again
        EXPECT_TRUE(note.isVisibleTo(&form));
        EXPECT_FALSE(note.text().isEmpty());
        EXPECT_FALSE(form.queriedRequest().has_value());
        EXPECT_NE(session.currentJob(), listedJob);
        form.startDownloadClicked();
        EXPECT_TRUE(tasks.rows().empty());
        EXPECT_TRUE(poster.starts.empty());

        // The next query answers the fields as they are now, and the note goes.
        form.queryClicked();
        EXPECT_FALSE(note.isVisibleTo(&form));
        EXPECT_TRUE(form.queriedRequest().has_value());
    }
}

// A DVR port typed after the query must not lead a task to another DVR: the task is made from
// the query's address, port, channel and folder.
TEST_F(NewFormFixture, TheTaskIsMadeFromTheValuesTheQueryUsed) {
    combo("edt1").setCurrentIndex(1);
    edit("edt2").setText("9902");
    combo("cbb1").setCurrentIndex(5);
    chooseFolder();
    form.queryClicked();
    ASSERT_EQ(form.fileList().rowCount(), 1);
    EXPECT_EQ(sdk.lastPort, 9902);

    form.startDownloadClicked();

    ASSERT_EQ(tasks.rows().size(), 1u);
    const TaskRow& row = *tasks.rows()[0];
    EXPECT_EQ(row.cellText(TaskCell::Address), "10.0.0.5");
    EXPECT_EQ(row.cellText(TaskCell::Port), "9902");
    EXPECT_EQ(row.cellText(TaskCell::Channel), "5");
    std::lock_guard lock(DownloadSessionProbe(session).lock());
    const auto& job = *DownloadSessionProbe(session).tasks().find(poster.starts.at(0))->job;
    EXPECT_EQ(job.outputFolder, test::nativePath(folder.path() + "/out/"));
    EXPECT_EQ(job.names.at(0).rfind(test::nativePath(folder.path() + "/out/10_0_0_5_9902/"), 0), 0u) << job.names.at(0);
}

// A port no DVR can have is said, naming it, before anything is contacted: never another port.
TEST_F(NewFormFixture, APortOutsideOneTo65535IsRefusedBeforeAnyLogin) {
    chooseFolder();
    for (const char* port : {"75437", "0", "-1", "9901x", ""}) {
        edit("edt2").setText(port);
        form.queryClicked();
        EXPECT_EQ(prompt.messages.back(),
                  std::string("主机端口无效\nport '") + port + "' is not a number from 1 to 65535");
        EXPECT_FALSE(form.queriedRequest().has_value());
    }
    EXPECT_EQ(sdk.loginCount.load(), 0);
}

// "ADDRESS:PORT" in the host list: choosing it puts the port in the port field, and the query
// and the task go to that address and port.
TEST_F(NewFormFixture, AHostEntryWithAPortIsQueriedOnThatPort) {
    hosts.setRows({makeHostRow("192.168.0.22"), makeHostRow("10.0.0.7:9902"), makeHostRow("[::1]:9903")});
    form.prepareOnShow();
    EXPECT_EQ(edit("edt2").text(), "9901");
    combo("edt1").setCurrentIndex(1);
    EXPECT_EQ(edit("edt2").text(), "9902");
    combo("cbb1").setCurrentIndex(5);
    chooseFolder();
    form.queryClicked();
    ASSERT_EQ(form.fileList().rowCount(), 1);
    EXPECT_EQ(sdk.lastAddress, "10.0.0.7");
    EXPECT_EQ(sdk.lastPort, 9902);
    form.startDownloadClicked();
    ASSERT_EQ(tasks.rows().size(), 1u);
    EXPECT_EQ(tasks.rows()[0]->cellText(TaskCell::Address), "10.0.0.7");
    EXPECT_EQ(tasks.rows()[0]->cellText(TaskCell::Port), "9902");

    form.show();
    form.prepareOnShow();
    combo("edt1").setCurrentIndex(2);
    EXPECT_EQ(edit("edt2").text(), "9903");
    form.queryClicked();
    EXPECT_EQ(sdk.lastAddress, "::1");
    EXPECT_EQ(sdk.lastPort, 9903);
}

TEST_F(NewFormFixture, TicksAfterAnotherShowNeverTouchAStartedTasksJob) {
    chooseFolder();
    form.queryClicked();
    form.startDownloadClicked();
    const auto started = session.currentJob();
    form.show();  // grid cleared, session.currentJob() still the task's

    form.clearSelectionClicked();
    form.selectAllClicked();

    EXPECT_EQ(started->selectedCount, 4);
    EXPECT_EQ(started->selected, (std::vector<std::int32_t>{1, 1, 1, 1}));
}

TEST(NewFormAgainstDvrsim, QueriesThroughTheStandInLibraryAndStartsTheTask) {
    sim::SimConfig config;
    config.channelNames = {"Door", "Yard"};
    for (const char* start : {"2008-06-02 09:05:00", "2008-06-02 10:00:00"}) {
        sim::SimRecording recording;
        recording.channel = 2;
        recording.start = *sim::parseCivilTime(start);
        recording.end = recording.start + 600;
        recording.sizeKb = 1500;
        config.recordings.push_back(recording);
    }
    sim::DvrSimulator dvr(config);
    dvr.start("127.0.0.1", 0);
    SdkLibrarySettings settings;
    settings.libraryPath = STAND_IN_LIBRARY;
    LibrarySdk sdk(settings);
    sdk.initialise(0, 0);
    test::RecordingPrompt prompt;
    LoginAccount account;
    PlainTaskList tasks;
    test::RecordingOwner poster;
    DownloadSession session(sdk, tasks, poster);
    test::TempFolder folder;
    NewTaskDialog form(session, account, prompt);
    form.show();
    askForTheWholeDayAt(form, dvr.port());
    prompt.chosenDirectory = folder.path();

    form.chooseFolderClicked();
    form.queryClicked();

    EXPECT_EQ(form.queryStatusText(), QString::fromUtf8("查询个数:2"));
    ASSERT_EQ(form.fileList().rowCount(), 2);
    EXPECT_EQ(form.fileList().cellText(1, 1), "2008年6月2日10时0分0秒");
    EXPECT_EQ(form.fileList().cellText(1, 8), "2通道");
    EXPECT_EQ(session.currentJob()->names[0],
              test::nativePath(folder.path() + "/127_0_0_1_" + std::to_string(dvr.port()) + "/Yard2008年6月2日9时5分0秒.mpg"));

    form.startDownloadClicked();
    ASSERT_EQ(poster.starts.size(), 1u);
    EXPECT_EQ(tasks.rows().at(0)->cellText(TaskCell::TotalSize), "2.9 M");
    dvr.stop();
}

// A 64-channel DVR whose record query fails on channels 2 and 3: "全" asks all 64 channels,
// the line under the list names the two that failed and offers to query again, the channel box
// offers every channel the DVR has, and the task made from the listing knows what it lacks.
TEST(NewFormAgainstDvrsim, AFailedListingIsNamedAndEveryChannelOfALargerDvrIsAsked) {
    sim::SimConfig config;
    config.channelCount = 64;
    config.failQueryChannels = {2, 3};
    for (const int channel : {1, 2, 3, 16, 17, 32, 64}) {
        sim::SimRecording recording;
        recording.channel = channel;
        recording.start = *sim::parseCivilTime("2008-06-02 09:00:00") + channel * 60;
        recording.end = recording.start + 30;
        recording.sizeKb = 10;
        config.recordings.push_back(recording);
    }
    sim::DvrSimulator dvr(config);
    dvr.start("127.0.0.1", 0);
    SdkLibrarySettings settings;
    settings.libraryPath = STAND_IN_LIBRARY;
    LibrarySdk sdk(settings);
    sdk.initialise(0, 0);
    test::RecordingPrompt prompt;
    LoginAccount account;
    PlainTaskList tasks;
    test::RecordingOwner poster;
    DownloadSession session(sdk, tasks, poster);
    test::TempFolder folder;
    NewTaskDialog form(session, account, prompt);
    form.show();
    askForTheWholeDayAt(form, dvr.port());
    prompt.chosenDirectory = folder.path();
    form.chooseFolderClicked();
    QPushButton& again = child<QPushButton>(form, "requeryButton");
    EXPECT_FALSE(again.isVisible());

    form.queryClicked();

    const QStringList lines = form.queryStatusText().split('\n');
    ASSERT_EQ(lines.size(), 2) << form.queryStatusText().toStdString();
    EXPECT_EQ(lines[0], QString::fromUtf8("查询个数:5"));
    EXPECT_EQ(lines[1], QString::fromUtf8("通道 2, 3 的录像查询失败或超时，它们的录像没有列出。"));
    EXPECT_TRUE(again.isVisible());
    std::string channels;
    for (int row = 0; row < form.fileList().rowCount(); ++row) channels += form.fileList().cellText(row, 8) + " ";
    EXPECT_EQ(channels, "1通道 16通道 17通道 32通道 64通道 ");
    QComboBox& channelBox = child<QComboBox>(form, "cbb1");
    ASSERT_EQ(channelBox.count(), 65);
    EXPECT_EQ(channelBox.itemText(64), "64");
    EXPECT_EQ(channelBox.currentIndex(), 0);

    // Asked again, the DVR still fails those channels: the listing says so again.
    again.click();
    ASSERT_TRUE(test::processEventsUntil([&] { return !form.queryRunning(); }));
    EXPECT_TRUE(form.queryStatusText().endsWith(QString::fromUtf8("它们的录像没有列出。")));

    form.startDownloadClicked();
    ASSERT_EQ(poster.starts.size(), 1u);
    const auto progress = session.progress(poster.starts[0]);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->unlistedChannels, (std::vector<int>{2, 3}));
    dvr.stop();
}

// Two DVRs behind one address (port forwarding at a site), each with a recording of channel 1
// at 09:05. The first DVR's recording is complete on disk; the user queries the first, then
// types the second's port. No task may come from the first listing, and the second DVR's
// recording, queried and fetched, lands in a folder of its own.
TEST(NewFormAgainstTwoDvrs, ATaskFromTheDialogNeverOverwritesACompleteFile) {
    const auto dvrWith = [](std::int32_t sizeKb) {
        sim::SimConfig config;
        config.channelNames = {"Door"};
        sim::SimRecording recording;
        recording.channel = 1;
        recording.start = *sim::parseCivilTime("2008-06-02 09:05:00");
        recording.end = recording.start + 600;
        recording.sizeKb = sizeKb;
        recording.contentBytes = static_cast<std::uint64_t>(sizeKb) * 1024;
        config.recordings.push_back(recording);
        return config;
    };
    sim::DvrSimulator first(dvrWith(3)), second(dvrWith(5));
    first.start("127.0.0.1", 0);
    second.start("127.0.0.1", 0);
    SdkLibrarySettings settings;
    settings.libraryPath = STAND_IN_LIBRARY;
    LibrarySdk sdk(settings);
    test::RecordingPrompt prompt;
    MainWindow window(sdk, prompt);
    test::TempFolder folder;
    NewTaskDialog form(window.session(), LoginAccount{}, prompt);
    form.show();
    askForTheWholeDayAt(form, first.port());
    prompt.chosenDirectory = folder.path();
    form.chooseFolderClicked();
    form.queryClicked();
    ASSERT_EQ(form.fileList().rowCount(), 1);
    const std::string completeFile = window.session().currentJob()->names.at(0);
    const std::string completeBytes(3 * 1024, 'A');
    std::ofstream(pathFromUtf8(completeFile), std::ios::binary) << completeBytes;

    child<QLineEdit>(form, "edt2").setText(QString::number(second.port()));
    EXPECT_FALSE(child<QPushButton>(form, "spSkinButton3").isEnabled());
    form.startDownloadClicked();
    EXPECT_EQ(window.taskList().rowCount(), 0);

    form.queryClicked();
    ASSERT_EQ(form.fileList().rowCount(), 1);
    const std::string secondFile = window.session().currentJob()->names.at(0);
    EXPECT_EQ(secondFile,
              test::nativePath(folder.path() + "/127_0_0_1_" + std::to_string(second.port()) + "/Door2008年6月2日9时5分0秒.mpg"));
    form.startDownloadClicked();
    ASSERT_EQ(window.taskList().rowCount(), 1);
    EXPECT_EQ(window.taskList().rowAt(0)->cellText(TaskCell::Port), std::to_string(second.port()));
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return window.taskList().rowAt(0)->cellText(TaskCell::State) == "下载完成"; }, 20000));

    std::ifstream stillThere(pathFromUtf8(completeFile), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stillThere), {}), completeBytes);
    EXPECT_EQ(std::filesystem::file_size(pathFromUtf8(secondFile)), 5u * 1024u);
    first.stop();
    second.stop();
}

namespace {

// A file the chosen folder's ledger shows complete: its row comes unticked and marked, the job
// leaves it out, and the user may tick it again. A file whose bytes on disk no longer match
// stays ticked.
TEST_F(NewFormFixture, RecordingsTheFolderHoldsCompleteComeUntickedAndMayBeTickedAgain) {
    chooseFolder();
    const std::string out = folder.path() + "/out";
    const std::string kept = out + "/192_168_0_22/kept.mpg", shortened = out + "/192_168_0_22/short.mpg";
    std::filesystem::create_directories(out + "/192_168_0_22");
    std::ofstream(kept, std::ios::binary) << std::string(1000, 'k');
    std::ofstream(shortened, std::ios::binary) << std::string(10, 's');
    {
        Ledger ledger(out);
        const auto done = [&](int hour, std::int64_t sizeKb, const std::string& path, std::int64_t bytes) {
            LedgerEntry entry;
            entry.recording = {"192.168.0.22", 9901, 2, {2008, 6, 2, hour, 5, 0}, {2008, 6, 2, hour, 35, 0}, sizeKb};
            entry.savePath = path;
            entry.outcome = LedgerOutcome::Done;
            entry.bytesOnDisk = bytes;
            ledger.record(entry);
        };
        done(2, 1000, kept, 1000);
        done(3, 1952, shortened, 1952 * 1024);
    }
    combo("cbb1").setCurrentIndex(2);
    form.queryClicked();

    NetFileListModel& grid = form.fileList();
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.cellText(1, 0), "False");
    EXPECT_TRUE(grid.isMarkedComplete(1));
    EXPECT_FALSE(grid.data(grid.index(1, 1), Qt::ToolTipRole).toString().isEmpty());
    for (const int row : {0, 2}) {
        EXPECT_EQ(grid.cellText(row, 0), "True") << row;
        EXPECT_FALSE(grid.isMarkedComplete(row)) << row;
    }
    EXPECT_EQ(session.currentJob()->selected, (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(session.currentJob()->selectedSize, 4000);

    tick(1, true);
    EXPECT_EQ(session.currentJob()->selected, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(session.currentJob()->selectedSize, 5000);
}

// The timeline above the list shares its ticks: a drag over both lanes with Ctrl unticks in
// the job as a click in the list would, and the start button follows.
TEST_F(NewFormFixture, TheTimelineAboveTheListTicksTheSameJob) {
    askForTheWholeDayAt(form, 9901);
    combo("edt1").setCurrentText("127.0.0.1");
    chooseFolder();
    form.queryClicked();
    TimelineWidget& timeline = form.timeline();
    ASSERT_EQ(timeline.laneCount(), 2);  // channels 2 and 5
    EXPECT_FALSE(timeline.accessibleName().isEmpty());
    const auto at = [&](int lane, int hour, int minute) {
        return QPoint(timeline.xOf(civilSeconds({2008, 6, 2, hour, minute, 0})), timeline.laneRect(lane).center().y());
    };
    // From channel 2's 2 o'clock file to channel 5's lane at 4:20: files 2 and 3 of channel 2
    // (2:05 and 3:05) and channel 5's 4:05 one.
    QTest::mousePress(&timeline, Qt::LeftButton, Qt::ControlModifier, at(0, 2, 10));
    QTest::mouseMove(&timeline, at(1, 4, 20));
    QTest::mouseRelease(&timeline, Qt::LeftButton, Qt::ControlModifier, at(1, 4, 20));
    EXPECT_EQ(session.currentJob()->selected, (std::vector<std::int32_t>{1, 0, 0, 0}));
    EXPECT_EQ(session.currentJob()->selectedCount, 1);
    EXPECT_EQ(session.currentJob()->selectedSize, 2048);
    EXPECT_TRUE(button("spSkinButton3").isEnabled());
    QTest::mouseClick(&timeline, Qt::LeftButton, Qt::NoModifier, at(0, 1, 20));  // the last ticked one
    EXPECT_EQ(session.currentJob()->selectedCount, 0);
    EXPECT_FALSE(button("spSkinButton3").isEnabled());
}

}  // namespace
