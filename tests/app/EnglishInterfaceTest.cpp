/*
 * Checks how the interface language is chosen from the settings file and the system locale, and
 * what the English interface shows in place of the Chinese texts the engine stores. The main
 * window, its item delegate and the free shown* helpers are checked with an InterfaceTranslation
 * installed. The model keeps the stored Chinese cell texts while the view and the helpers produce
 * English. With Chinese chosen, every text is checked to pass through unchanged. The secondary
 * windows' titles and the new-task dialog's outdated-listing note are compared in both languages.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QTreeView>

#include "app/InterfaceTranslation.h"
#include "app/ShownReason.h"
#include "app/ShownText.h"
#include "app/MainWindow.h"
#include "app/FileStatusWindow.h"
#include "app/HostListWindow.h"
#include "app/NewTaskDialog.h"
#include "app/TaskListDelegate.h"
#include "app/TaskToolTip.h"
#include "app/TaskWindowLayout.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

// Builds a throwaway INI settings file in a fresh temporary folder and writes the language key
// only when setting is non-null. It returns what chooseLanguage picks for that file and the given
// system language, so a null setting tests the fallback to the system locale.
QString chosenLanguage(const char* setting, QLocale::Language system) {
    test::TempFolder folder;
    QSettings settings(QString::fromStdString(folder.path() + "/dvrfetch.ini"), QSettings::IniFormat);
    if (setting) settings.setValue(InterfaceTranslation::kLanguageKey, setting);
    return InterfaceTranslation::chooseLanguage(settings, QLocale(system));
}

}  // namespace

TEST(InterfaceLanguage, TheSettingWinsElseTheSystemLanguageDecides) {
    struct Case {
        const char* setting;
        QLocale::Language system;
        const char* language;
    };
    // A setting that names a known language wins. With no setting, a Chinese system gives zh_CN
    // and English or German give en. The unknown setting klingon is passed over, so the Chinese
    // system decides.
    const Case cases[] = {{"en", QLocale::Chinese, "en"},          {"zh_CN", QLocale::English, "zh_CN"},
                          {nullptr, QLocale::Chinese, "zh_CN"},     {nullptr, QLocale::English, "en"},
                          {nullptr, QLocale::German, "en"},         {"klingon", QLocale::Chinese, "zh_CN"}};
    for (const Case& c : cases)
        EXPECT_EQ(chosenLanguage(c.setting, c.system), c.language) << (c.setting ? c.setting : "(none)");
}

TEST(InterfaceLanguage, EnglishShowsCaptionsMenuAndCellsInEnglishWhileTheCellsStayChinese) {
    test::FakeSdk sdk;
    test::RecordingPrompt prompt;
    test::TempFolder folder;
    QSettings settings(QString::fromStdString(folder.path() + "/dvrfetch.ini"), QSettings::IniFormat);
    settings.setValue(InterfaceTranslation::kLanguageKey, "en");
    // The language comes from the settings rather than being named directly, so the key written
    // just above is what selects English. installed() must be true here, since every English
    // expectation below depends on the translation being in place.
    const InterfaceTranslation translation(InterfaceTranslation::chooseLanguage(settings));
    ASSERT_TRUE(translation.installed());

    MainWindow form(sdk, prompt);
    const TaskListModel& model = form.taskList();
    EXPECT_EQ(model.headerData(cellIndex(TaskCell::State), Qt::Horizontal, Qt::DisplayRole).toString(), "State");
    EXPECT_EQ(model.headerData(cellIndex(TaskCell::Rate), Qt::Horizontal, Qt::DisplayRole).toString(), "Rate");
    // The identity column keeps an empty caption in English too.
    EXPECT_EQ(model.headerData(cellIndex(TaskCell::Identity), Qt::Horizontal, Qt::DisplayRole).toString(), "");
    const auto menus = form.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), "&File");
    // Only positions 0, 2 and 4 of the File menu are checked by text.
    EXPECT_EQ(menus[0]->menu()->actions().at(4)->text(), "Quit");
    EXPECT_EQ(form.emptyListHint().text(), QString::fromUtf8("File → New task (Ctrl+N)"));
    EXPECT_EQ(menus[0]->menu()->actions().at(0)->text(), "New task");
    EXPECT_EQ(menus[0]->menu()->actions().at(2)->text(), "Accounts");
    EXPECT_EQ(form.popupMenu().actions().at(0)->text(), "Delete");

    // The built-in state column fits the Chinese states; without a stored layout it grows to
    // hold the English ones beside their icon.
    restoreTaskWindowLayout(settings, form);
    // With no stored layout, the state column must end up wider than the English word Downloading
    // plus 16 pixels.
    EXPECT_GT(form.taskView().header()->sectionSize(cellIndex(TaskCell::State)),
              form.taskView().fontMetrics().horizontalAdvance("Downloading") + 16);

    TaskRow& row = form.taskList().appendRow();
    row.setCellText(TaskCell::State, "下载完成");
    row.setCellText(TaskCell::LoginState, "成功");
    row.setCellText(TaskCell::RemainingTime, "1小时6分0秒");
    row.setCellText(TaskCell::TotalSize, "2 M");
    // The engine writes the task's progress beside the cells; the view formats from it.
    TaskProgress progress;
    // The delegate formats State, LoginState and RemainingTime from this typed progress, not from
    // the Chinese cell texts. For example, 3960 s is 1 h 6 min 0 s, the same duration as the
    // stored 1小时6分0秒.
    progress.phase = TaskPhase::Finished;
    progress.loggedIn = true;
    progress.remainingSeconds = 3960;
    row.setProgress(progress);
    form.taskList().flushChanges();
    const auto* delegate = qobject_cast<TaskListDelegate*>(form.taskView().itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const std::pair<TaskCell, const char*> shown[] = {{TaskCell::State, "Finished"},
                                                       {TaskCell::LoginState, "OK"},
                                                       {TaskCell::RemainingTime, "1 h 6 min 0 s"},
                                                       {TaskCell::TotalSize, "2 MB"}};
    for (const auto& [cell, text] : shown)
        EXPECT_EQ(delegate->shownText(model.index(0, cellIndex(cell))), text) << cellIndex(cell);
    // The row's stored texts and the model's DisplayRole stay Chinese; only what the delegate
    // shows changes language.
    EXPECT_EQ(row.cellText(TaskCell::State), "下载完成");
    EXPECT_EQ(model.data(model.index(0, cellIndex(TaskCell::State)), Qt::DisplayRole).toString(),
              QString::fromUtf8("下载完成"));
    EXPECT_EQ(row.cellText(TaskCell::RemainingTime), "1小时6分0秒");

    // Each helper takes the stored Chinese text, or a number, and returns the English form. The
    // date is rewritten with zero-padded fields as 2008-06-02 09:05:00, and 360 seconds becomes 6
    // min 0 s.
    EXPECT_EQ(shownTimeText(QString::fromUtf8("2008年6月2日9时5分0秒")), "2008-06-02 09:05:00");
    EXPECT_EQ(shownFileListCellText(8, QString::fromUtf8("3通道")), "Channel 3");
    EXPECT_EQ(shownSeconds(360), "6 min 0 s");
    FileStatus lost;
    lost.outcome = FileOutcome::Failed;
    lost.reason = FailureReason::ConnectionLost;
    lost.bytesOnDisk = 1258291;  // 1.2 MB
    lost.bytesExpected = 5u * 1024 * 1024;
    // 1258291 bytes divided by 1048576 is 1.2 MB, and 5 × 1024 × 1024 is 5.0 MB. Sizes are
    // therefore shown in binary megabytes with one decimal.
    EXPECT_EQ(shownFailureReason(lost), "the connection to the DVR was lost: 1.2 MB of 5.0 MB received");
    EXPECT_EQ(shownMessage(QString::fromUtf8("查询个数:12")), "Recordings found: 12");
    EXPECT_EQ(shownMessage(QString::fromUtf8("请选择目录!!")), "Please choose an output folder first.");
    EXPECT_EQ(shownMessage(QString::fromUtf8("2个任务正在下载，退出后停止下载。")), "2 task(s) downloading: quitting stops them.");
    // A failed login's reason line stays as the command line prints it; the line above it is translated.
    EXPECT_EQ(shownMessage(QString::fromUtf8("无法连接前端主机，请检查网络\nreason: wrong user name or password")),
              "Cannot connect to the DVR. Please check the network.\nreason: wrong user name or password");

    // A task row's tool tip.
    TaskSnapshot task;
    task.files.resize(3);
    task.files[0].outcome = task.files[2].outcome = FileOutcome::Failed;
    task.files[0].reason = FailureReason::Stalled;
    task.files[2].reason = FailureReason::Cut;
    task.outputFolder = "/srv/rec";
    task.firstStart = CivilTime{2024, 5, 1, 9, 0, 0};
    task.lastEnd = CivilTime{2024, 5, 1, 11, 59, 0};
    // Two of the three files failed, one per reason, each reason counted in brackets. The folder
    // is shown with the platform's separators, and the recordings' span runs from firstStart to
    // lastEnd.
    EXPECT_EQ(taskToolTip(task), QString("2 of 3 failed: transfer cut short (1), the DVR stopped sending (1)\nOutput folder: %1\nRecordings: 2024-05-01 09:00:00 – 2024-05-01 11:59:00")
                                     .arg(QDir::toNativeSeparators("/srv/rec")));
}

// Widths saved while the interface was Chinese fit the Chinese captions; restored in English,
// no column is left narrower than its English caption ("Downlo…").
TEST(InterfaceLanguage, ColumnWidthsSavedUnderAnotherLanguageAreWidenedToTheCaptions) {
    test::FakeSdk sdk;
    test::RecordingPrompt prompt;
    test::TempFolder folder;
    QSettings settings(QString::fromStdString(folder.path() + "/dvrfetch.ini"), QSettings::IniFormat);
    {
        MainWindow chinese(sdk, prompt);
        QHeaderView& header = *chinese.taskView().header();
        // Every section is squeezed to 40 pixels and saved while no translation is installed, so
        // the stored widths are the narrow Chinese ones.
        for (int section = 0; section < header.count(); ++section) header.resizeSection(section, 40);
        saveTaskWindowLayout(settings, chinese);
    }
    // The translation is installed only after the Chinese window's scope has ended, so the next
    // window is built in English and restores those narrow widths.
    settings.setValue(InterfaceTranslation::kLanguageKey, "en");
    const InterfaceTranslation translation(InterfaceTranslation::chooseLanguage(settings));
    ASSERT_TRUE(translation.installed());
    MainWindow english(sdk, prompt);
    restoreTaskWindowLayout(settings, english);
    const QHeaderView& header = *english.taskView().header();
    const QFontMetrics metrics = header.fontMetrics();
    for (int section = 0; section < header.count(); ++section) {
        // Hidden sections are skipped, because their size says nothing about fitting the caption.
        if (header.isSectionHidden(section)) continue;
        const QString caption = english.taskList().headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        // Each width must be strictly greater than its English caption's advance, so no caption is
        // left elided.
        EXPECT_GT(header.sectionSize(section), metrics.horizontalAdvance(caption)) << caption.toStdString();
    }
}

TEST(InterfaceLanguage, ChineseShowsTheStoredTextsUnchanged) {
    // Choosing Chinese installs no translation: the stored texts already are the Chinese
    // interface.
    const InterfaceTranslation translation(InterfaceTranslation::kChinese);
    EXPECT_FALSE(translation.installed());
    const char* stored = "2008年6月2日9时5分0秒";
    EXPECT_EQ(shownTimeText(QString::fromUtf8(stored)), QString::fromUtf8(stored));
    EXPECT_EQ(shownTaskCellText(TaskCell::State, QString::fromUtf8("连接失败")), QString::fromUtf8("连接失败"));
    // Formatted from the number, the Chinese view shows exactly the engine's own text.
    for (const std::int32_t seconds : {0, 59, 360, 3960, 90061})
        EXPECT_EQ(shownSeconds(seconds), QString::fromStdString(formatRemainingTime(seconds))) << seconds;
    // Stored messages also pass through untouched in Chinese.
    EXPECT_EQ(shownMessage(QString::fromUtf8("查询个数:0")), QString::fromUtf8("查询个数:0"));
    FileStatus lost;
    lost.outcome = FileOutcome::Failed;
    lost.reason = FailureReason::ConnectionLost;
    lost.bytesOnDisk = 1258291;
    lost.bytesExpected = 5u * 1024 * 1024;
    // The Chinese failure reason carries the same 1.2 MB / 5.0 MB figures as the English one in
    // the previous test.
    EXPECT_EQ(shownFailureReason(lost), QString::fromUtf8("与录像机的连接断开：已收到 1.2 MB / 5.0 MB"));
}

// The secondary windows' titles, and the line the new-task dialog shows when its listing went
// because a field changed, in both languages.
TEST(InterfaceLanguage, WindowTitlesAndTheOutdatedListingNoteInBothLanguages) {
    struct Case {
        const char* language;
        const char* fileStatus;
        const char* hosts;
        const char* newTask;
        const char* outdatedListing;
    };
    const Case cases[] = {
        {"zh_CN", "文件状态", "主机管理", "新建任务", "查询条件已更改，请重新查询后再开始下载。"},
        {"en", "File status", "Hosts", "New task",
         "The query's settings have changed: query again before starting the download."},
    };
    for (const Case& c : cases) {
        // Labels any failure in this pass with the case's language.
        SCOPED_TRACE(c.language);
        // Constructed anew on each pass, before the windows, so the windows below are built under
        // this pass's language.
        const InterfaceTranslation translation(QString::fromLatin1(c.language));
        test::FakeSdk sdk;
        test::RecordingPrompt prompt;
        test::TempFolder folder;
        MainWindow main(sdk, prompt);
        FileStatusWindow fileStatus;
        HostListWindow hosts;
        NewTaskDialog newTask(main.session(), LoginAccount{}, prompt);
        EXPECT_EQ(fileStatus.windowTitle(), QString::fromUtf8(c.fileStatus));
        EXPECT_EQ(hosts.windowTitle(), QString::fromUtf8(c.hosts));
        EXPECT_EQ(newTask.windowTitle(), QString::fromUtf8(c.newTask));

        // The dialog is shown, given a folder through the recording prompt and queried, so it
        // holds a listing. Changing edt2 afterwards must replace that listing with the
        // outdated-settings note.
        newTask.show();
        prompt.chosenDirectory = folder.path();
        newTask.chooseFolderClicked();
        newTask.queryClicked();
        newTask.findChild<QLineEdit*>("edt2")->setText("9902");
        EXPECT_EQ(newTask.findChild<QLabel*>("listingNote")->text(), QString::fromUtf8(c.outdatedListing));
        newTask.hide();
    }
}

// Channels that did not answer are named briefly: runs of three or more as a range.
TEST(InterfaceLanguage, ChannelListsAreShortWithRangesForRuns) {
    std::vector<int> sixteen;
    for (int channel = 1; channel <= 16; ++channel) sixteen.push_back(channel);
    // Two neighbours such as 2, 3 stay separate, while 1 to 4 collapse to 1–4 with an en dash. A
    // single channel is shown as itself, and an empty list gives an empty string.
    const std::pair<std::vector<int>, const char*> cases[] = {
        {{2, 3}, "2, 3"}, {sixteen, "1–16"}, {{1, 2, 3, 4, 9}, "1–4, 9"}, {{5}, "5"}, {{}, ""}, {{1, 3, 4, 5, 64}, "1, 3–5, 64"}};
    for (const auto& [channels, shown] : cases) EXPECT_EQ(shownChannelList(channels), QString::fromUtf8(shown)) << shown;
}
