/*
 * Tests that the new-task dialog's choices, and the main window's geometry and task columns, are
 * written to an INI settings file and read back after a restart. ProgramRun stands for one start:
 * it opens the settings file afresh, builds a download session over a plain task list and an owner
 * that does nothing, and a dialog that remembers its choices in those settings. Destroying one
 * ProgramRun and building another imitates a restart. The fixture gives a temporary folder, a fake
 * SDK, a recording prompt and a host list of two rows whose host file is never created.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QSettings>
#include <QTreeView>

#include <filesystem>
#include <memory>

#include "app/NewTaskChoices.h"
#include "app/MainWindow.h"
#include "app/HostListWindow.h"
#include "app/NewTaskDialog.h"
#include "app/TaskWindowLayout.h"
#include "engine/DownloadSession.h"
#include "engine/PlainTaskList.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

// Work posted to it is dropped, and it reports the calling thread as the owning one.
struct NoOwner final : OwningThread {
    void postStartTask(TaskKey) override {}
    void postLogout(SdkHandle) override {}
    void post(Work) override {}
    void postAfter(std::chrono::milliseconds, Work) override {}
    bool isOwningThread() const override { return true; }
};

// One run of the program: its settings file opened afresh, a new-task dialog that remembers
// its choices in it.
struct ProgramRun {
    // settings, account, tasks and owner are declared before session and form, so these two are
    // built from members that already exist; reordering the fields would break that.
    ProgramRun(const QString& settingsFile, test::FakeSdk& sdk, test::RecordingPrompt& prompt, HostListWindow& hosts)
        : settings(settingsFile, QSettings::IniFormat), session(sdk, tasks, owner), form(session, account, prompt) {
        form.setHostList(hosts);
        form.rememberChoicesIn(settings);
        form.show();
    }
    ~ProgramRun() { form.hide(); }
    QComboBox& combo(const char* name) { return *form.findChild<QComboBox*>(name); }
    QLineEdit& edit(const char* name) { return *form.findChild<QLineEdit*>(name); }

    QSettings settings;
    LoginAccount account;
    PlainTaskList tasks;
    NoOwner owner;
    DownloadSession session;
    NewTaskDialog form;
};

struct RememberedChoicesFixture : ::testing::Test {
    test::TempFolder folder;
    test::FakeSdk sdk;
    test::RecordingPrompt prompt;
    HostListWindow hosts;
    // Built from folder, which is declared above it and so already holds its path.
    QString settingsFile = QString::fromStdString(folder.path() + "/dvrfetch.ini");

    void SetUp() override {
        hosts.setHostFile(folder.path() + "/no-such-host-file.dat");
        hosts.setRows({makeHostRow("192.168.0.22"), makeHostRow("10.0.0.5")});
    }
    QString nativeFolder(const std::string& path) { return QDir::toNativeSeparators(QString::fromStdString(path)); }
};

}  // namespace

TEST_F(RememberedChoicesFixture, NewTaskChoicesSurviveARestart) {
    const std::string out = folder.path() + "/out";
    std::filesystem::create_directories(out);
    {
        ProgramRun first(settingsFile, sdk, prompt, hosts);
        // Nothing chosen yet: the picker starts in the home folder.
        prompt.chosenDirectory = out;
        first.form.chooseFolderClicked();
        // With nothing saved yet, the folder picker starts in the home folder.
        EXPECT_EQ(prompt.directoryRequests.back(), "选择目录 @ " + nativeFolder(QDir::homePath().toStdString()).toStdString());
        first.combo("edt1").setCurrentIndex(1);
        first.edit("edt2").setText("9902");
        first.combo("cbb1").setCurrentIndex(3);
        // The query writes the choices; leaving the block destroys this run and its QSettings,
        // which writes the file before the second run opens it.
        first.form.queryClicked();  // the query remembers what it was asked with
    }
    ProgramRun second(settingsFile, sdk, prompt, hosts);
    EXPECT_EQ(second.combo("edt1").currentText(), "10.0.0.5");
    EXPECT_EQ(second.edit("edt2").text(), "9902");
    EXPECT_EQ(second.combo("cbb1").currentIndex(), 3);
    // The folder comes back with a trailing slash and in native separators.
    EXPECT_EQ(second.edit("edt3").text(), nativeFolder(out + "/"));
    // With no folder chosen, the request only shows where the picker now starts: the remembered
    // folder.
    prompt.chosenDirectory.reset();
    second.form.chooseFolderClicked();
    EXPECT_EQ(prompt.directoryRequests.back(), "选择目录 @ " + nativeFolder(out + "/").toStdString());
}

TEST_F(RememberedChoicesFixture, AHostThatLeftTheListAndAFolderThatWentAreNotOffered) {
    {
        QSettings settings(settingsFile, QSettings::IniFormat);
        // Saves a host not on the list and a folder that does not exist.
        NewTaskChoices{"172.16.0.9", "9901", 2, QString::fromStdString(folder.path() + "/gone/")}.save(settings);
    }
    ProgramRun run(settingsFile, sdk, prompt, hosts);
    // The unknown host falls back to the first row, while the saved index 2 is kept; a folder that
    // is gone makes the picker start in the home folder.
    EXPECT_EQ(run.combo("edt1").currentIndex(), 0);
    EXPECT_EQ(run.combo("cbb1").currentIndex(), 2);
    EXPECT_EQ(NewTaskChoices::pickerStart(run.edit("edt3").text(), "/"), QDir::homePath());
}

TEST_F(RememberedChoicesFixture, MainWindowGeometryAndTaskColumnsSurviveARestart) {
    const int rate = cellIndex(TaskCell::Rate);
    const int address = cellIndex(TaskCell::Address);
    {
        QSettings settings(settingsFile, QSettings::IniFormat);
        MainWindow form(sdk, prompt);
        form.setGeometry(60, 80, 700, 300);
        QHeaderView& header = *form.taskView().header();
        // Moves the Rate column to the front and widens Address to 150, both to be checked after
        // the restore.
        header.moveSection(header.visualIndex(rate), 0);
        header.resizeSection(address, 150);
        saveTaskWindowLayout(settings, form);
    }
    QSettings settings(settingsFile, QSettings::IniFormat);
    MainWindow form(sdk, prompt);
    restoreTaskWindowLayout(settings, form);
    QHeaderView& header = *form.taskView().header();
    EXPECT_EQ(form.size(), QSize(700, 300));
    EXPECT_EQ(header.visualIndex(rate), 0);
    EXPECT_EQ(header.sectionSize(address), 150);
    // The Identity column is still hidden after the layout is restored.
    EXPECT_TRUE(header.isSectionHidden(cellIndex(TaskCell::Identity)));
}

TEST_F(RememberedChoicesFixture, WithoutSavedLayoutTheWindowKeepsItsBuiltInPlaceAndWidths) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    MainWindow form(sdk, prompt);
    restoreTaskWindowLayout(settings, form);
    // With nothing saved, the window keeps its built-in place, size and column widths, and its
    // columns stay in their own order.
    EXPECT_EQ(form.pos(), QPoint(27, 216));
    EXPECT_EQ(form.size(), QSize(958, 426));
    EXPECT_EQ(form.taskView().header()->sectionSize(cellIndex(TaskCell::Rate)), 71);
    EXPECT_EQ(form.taskView().header()->sectionSize(cellIndex(TaskCell::State)), 90);  // the Chinese states fit
    EXPECT_EQ(form.taskView().header()->visualIndex(cellIndex(TaskCell::Rate)), cellIndex(TaskCell::Rate));
}
