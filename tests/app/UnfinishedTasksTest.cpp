/*
 * Tests the file of remembered tasks that lets unfinished downloads be offered again on the next
 * start. The fixture owns a fake SDK, a prompt that records every question and message, and a
 * temporary folder for the JSON file. Several Run objects made one after another over the same
 * fixture act as successive starts of the program. Tests start tasks through the dialog's slots,
 * move them on through the task table, and pump Qt events until a condition holds. They then check
 * the file, the prompt's records and the window's task list.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/InterfaceTranslation.h"
#include "app/MainWindow.h"
#include "app/NewTaskDialog.h"
#include "app/ShownText.h"
#include "app/UnfinishedTasks.h"
#include "ledger/Ledger.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/ListedRecording.h"
#include "tests/support/NativePath.h"
#include "tests/support/ProcessEvents.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
using test::processEventsUntil;

namespace {

// The SDK receives this as channel 1, since onRecordFiles compares against kChannel - 1, while
// remembered queries and ledger entries keep the dialog's value 2.
constexpr int kChannel = 2;  // the one channel with recordings: the dialog's item 2

// Reads the whole file in binary, so byte comparisons see its line endings as written; a file that
// cannot be opened yields an empty string.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Members outlive every Run built on the fixture, so a later Run sees the file, prompt records and
// SDK counters left by an earlier one.
struct UnfinishedTasksFixture : ::testing::Test {
    // Tests replace its onLogin to fail or block logins, and read its downloads and loginCount to
    // see what was fetched or tried.
    test::FakeSdk sdk;
    // confirmAnswer chooses Yes or No for the resume question, chosenDirectory answers the folder
    // picker, and confirmations and messages accumulate across Runs until a test clears them.
    test::RecordingPrompt prompt;
    test::TempFolder folder;
    // Lies in a data subfolder, so a plain file named data makes every write of it fail.
    const std::filesystem::path file = folder / "data/unfinished-tasks.json";
    // The folder as the dialog hands it on, with the system's separators.
    const std::string out = test::nativePath(folder.path() + "/out/");
    // Collects each problem text that UnfinishedTasks reports through the callback given in Run;
    // tests count these texts or search them.
    std::vector<std::string> problems;
    // What the DVR lists on its channel 2, by hour; each recording is 2 KB.
    std::vector<int> listedHours{1, 2, 3};

    // Creates the output folder first, then installs the listing: SDK channel kChannel - 1 reports
    // each hour in listedHours as a 2 KB recording, and any other channel reports none. The lambda
    // reads listedHours on every call, so changing it between Runs changes what the DVR lists.
    UnfinishedTasksFixture() {
        std::filesystem::create_directories(pathFromUtf8(out));  // a folder the user picked exists
        sdk.onRecordFiles = [this](std::int32_t channel, RecordFileInfo* records, std::int32_t, std::int32_t* count) {
            *count = 0;
            if (channel == kChannel - 1)
                for (const int hour : listedHours) records[(*count)++] = test::recordingAt(hour, 2);
            return 1;
        };
    }

    // One run of the program: its window and session, the new-task dialog and the remembered
    // tasks, wired as the program wires them.
    struct Run {
        // Members are built in declaration order: window comes first because dialog, unfinished
        // and tasks all take window.session(). Constructing UnfinishedTasks reads the file, so a
        // damaged file is already reported once the constructor returns.
        explicit Run(UnfinishedTasksFixture& fixture)
            : fixture(fixture),
              window(fixture.sdk, fixture.prompt),
              dialog(window.session(), LoginAccount{}, fixture.prompt),
              unfinished(window.session(), sameAccountForEvery({}), fixture.prompt, fixture.file,
                         [&fixture](const std::string& problem) { fixture.problems.push_back(problem); }) {
            // Set before the dialog can start anything, so each task of this Run starts under the
            // same policy.
            window.session().setTransferPolicy(test::classicPolicy());
            // A task reaches the file only through this listener; without it, tasks started from
            // the dialog would never be remembered.
            dialog.setTaskStartListener([this](TaskKey key, const RememberedTask& task) { unfinished.taskStarted(key, task); });
            // Watching the window's list lets a deleted row reach the file without waiting for a
            // timer tick.
            unfinished.follow(window.timer(), window.taskList());
        }

        // Queries the whole of 2 June 2008 on channel 2 of 127.0.0.1:`port` and starts the task.
        TaskKey startFromDialog(int port) {
            dialog.show();
            dialog.findChild<QComboBox*>("edt1")->addItem("127.0.0.1");
            dialog.findChild<QLineEdit*>("edt2")->setText(QString::number(port));
            // Item kChannel of the channel box, that is 2, which the fake SDK sees as channel 1.
            dialog.findChild<QComboBox*>("cbb1")->setCurrentIndex(kChannel);
            dialog.findChild<QDateEdit*>("DateTimePicker1")->setDate(QDate(2008, 6, 2));
            dialog.findChild<QTimeEdit*>("DateTimePicker2")->setTime(QTime(0, 0, 0));
            dialog.findChild<QDateEdit*>("DateTimePicker3")->setDate(QDate(2008, 6, 2));
            dialog.findChild<QTimeEdit*>("DateTimePicker4")->setTime(QTime(23, 59, 59));
            // The folder picker that the next call opens is answered from this value, so it has to
            // be set before the click.
            fixture.prompt.chosenDirectory = fixture.out;
            dialog.chooseFolderClicked();
            dialog.queryClicked();
            dialog.startDownloadClicked();
            // The task just started is expected to be the last row of the list.
            return lastTask();
        }
        // Dereferences both the row and its key, so the list must hold at least one row that holds
        // a task.
        TaskKey lastTask() { return *taskKeyOfRow(*window.taskList().rowAt(window.taskList().rowCount() - 1)); }
        // A task the session no longer knows reads as the phase of a default TaskProgress instead
        // of throwing.
        TaskPhase phase(TaskKey key) { return window.session().progress(key).value_or(TaskProgress{}).phase; }
        bool reaches(TaskKey key, TaskPhase wanted) {
            // Returns false when processEventsUntil gives up before the phase is reached.
            return processEventsUntil([&] { return phase(key) == wanted; });
        }
        // Resuming runs on workers (the last test sees resumeRunning true while one login hangs),
        // so this asks the question and then pumps events until no resume is running.
        bool resumed() {
            unfinished.offerToResume();
            return processEventsUntil([&] { return !unfinished.resumeRunning(); });
        }

        UnfinishedTasksFixture& fixture;
        MainWindow window;
        NewTaskDialog dialog;
        UnfinishedTasks unfinished;
        // Drives tasks of this Run's session, for example endOfFile to end a file and row to find
        // a task's row.
        test::TaskTable tasks{window.session()};
    };

    // Parses the file afresh on each call, so it sees every write UnfinishedTasks has made since
    // the last one.
    std::vector<RememberedTask> inFile() const { return readRememberedTasksFile(file); }
    // Ports in file order; comparing the lists shows which tasks left the file.
    std::vector<std::uint16_t> portsInFile() const {
        std::vector<std::uint16_t> ports;
        for (const RememberedTask& task : inFile()) ports.push_back(task.query.dvr.port);
        return ports;
    }

    // A task as the dialog would have remembered it, for recordings of channel 2 by hour.
    RememberedTask remembered(std::uint16_t port, const std::vector<int>& hours) const {
        RememberedTask task;
        task.query = {{"127.0.0.1", port}, kChannel, {2008, 6, 2, 0, 0, 0}, {2008, 6, 2, 23, 59, 59}, out};
        task.channelText = std::to_string(kChannel);
        for (const int hour : hours) {
            const RecordFileInfo listed = test::recordingAt(hour, 2);
            // The save path stays empty, as before any file name is given.
            task.recordings.push_back({kChannel, listed.start, listed.end, listed.size, ""});
        }
        return task;
    }
};

}  // namespace

// Three tasks: one downloads to its end, one is deleted, one cannot log in. Each leaves the
// file when that happens; the others stay.
TEST_F(UnfinishedTasksFixture, AStartedTaskIsInTheFileUntilItSettlesOrIsDeleted) {
    Run run(*this);
    // This task is finished later; the next one is deleted, and the third fails to log in.
    const TaskKey finishing = run.startFromDialog(9901);
    ASSERT_TRUE(run.reaches(finishing, TaskPhase::Downloading));
    const TaskKey deleted = run.startFromDialog(9902);
    ASSERT_TRUE(run.reaches(deleted, TaskPhase::Downloading));
    // Both tasks entered the file as soon as they started, in the order they were started.
    const std::vector<RememberedTask> started = inFile();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].query.dvr, (DvrAddress{"127.0.0.1", 9901}));
    EXPECT_EQ(started[0].query.channelChoice, kChannel);
    EXPECT_EQ(started[0].query.outputDirectory, out);
    ASSERT_EQ(started[0].recordings.size(), 3u);
    EXPECT_EQ(started[0].recordings[1].start, test::recordingAt(2, 2).start);
    // The remembered save path of each recording is the name the session gives that file.
    EXPECT_EQ(started[0].recordings[1].savePath, run.window.session().snapshot(finishing)->files.at(1).name);

    // Its query got through; by the time its task logs in, the DVR is gone.
    const TaskKey unreachable = run.startFromDialog(9903);
    // Every port now gets handle 0; the dialog's query has already run, so only the third task's
    // own login meets this.
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{0}; };
    // 9903 is already in the file although its failure has not yet happened.
    EXPECT_EQ(portsInFile(), (std::vector<std::uint16_t>{9901, 9902, 9903}));
    ASSERT_TRUE(run.reaches(unreachable, TaskPhase::ConnectFailed));
    // Called directly because the tests do not wait for a timer tick; it drops settled tasks, here
    // the one that could not connect.
    run.unfinished.forgetSettledTasks();
    EXPECT_EQ(portsInFile(), (std::vector<std::uint16_t>{9901, 9902}));

    // One endOfFile for each of the three listed recordings (hours 1, 2 and 3) finishes the task.
    for (int file = 0; file < 3; ++file) run.tasks.endOfFile(finishing);
    ASSERT_EQ(run.phase(finishing), TaskPhase::Finished);
    run.unfinished.forgetSettledTasks();
    EXPECT_EQ(portsInFile(), std::vector<std::uint16_t>{9902});

    run.window.session().deleteTaskOfRow(run.tasks.row(deleted));  // the list tells it, no tick needed
    // Deletion reaches the file through the followed task list as events are handled, hence the
    // polling.
    EXPECT_TRUE(processEventsUntil([&] { return inFile().empty(); }));
    EXPECT_TRUE(problems.empty());
}

// The program closed while a task ran; before the next start another run fetched one of its
// recordings, and the DVR has recorded a new one. Yes fetches the other two, nothing else, and
// the complete file keeps its bytes.
TEST_F(UnfinishedTasksFixture, YesStartsTheTaskAgainWithOnlyTheFilesNotComplete) {
    std::vector<std::string> paths;
    {
        // Destroyed at the end of the block while its task is still downloading, like a program
        // closed mid-task.
        Run first(*this);
        const TaskKey key = first.startFromDialog(9901);
        ASSERT_TRUE(first.reaches(key, TaskPhase::Downloading));
        const std::optional<TaskSnapshot> snapshot = first.window.session().snapshot(key);
        ASSERT_TRUE(snapshot);
        for (const FileStatus& status : snapshot->files) paths.push_back(status.name);
    }
    ASSERT_EQ(paths.size(), 3u);
    // 2 KB is the size recordingAt(hour, 2) lists, so the file counts as complete.
    const std::string completeBytes(2 * 1024, 'A');
    std::ofstream(pathFromUtf8(paths[1]), std::ios::binary | std::ios::trunc) << completeBytes;
    {
        // The ledger in the output folder says another run fetched hour 2 in full to paths[1],
        // with those 2048 bytes on disk.
        Ledger ledger(folder.path() + "/out");
        LedgerEntry entry;
        const RecordFileInfo complete = test::recordingAt(2, 2);
        entry.recording = {"127.0.0.1", 9901, kChannel, complete.start, complete.end, complete.size};
        entry.savePath = paths[1];
        entry.outcome = LedgerOutcome::Done;
        entry.bytesOnDisk = static_cast<std::int64_t>(completeBytes.size());
        ledger.record(entry);
    }
    // Hour 4 was never part of the task and must not be fetched.
    listedHours = {1, 2, 3, 4};
    // Only downloads made after this count are compared below.
    const std::size_t downloadsBefore = sdk.downloads.size();

    Run next(*this);
    ASSERT_TRUE(next.resumed());
    // The question says how many tasks and recordings of which DVRs.
    EXPECT_EQ(prompt.confirmations, std::vector<std::string>{"消息: 继续上次未完成的下载?\n1个任务，3个录像：127.0.0.1:9901"});
    ASSERT_EQ(next.window.taskList().rowCount(), 1);
    const TaskKey key = next.lastTask();
    const TaskRow& row = *next.window.taskList().rowAt(0);
    EXPECT_EQ(row.cellText(TaskCell::Address), "127.0.0.1");
    EXPECT_EQ(row.cellText(TaskCell::Port), "9901");
    // Two files: hour 2 is left out as done and complete, and hour 4 is not added.
    EXPECT_EQ(row.cellText(TaskCell::FileCount), "2");
    ASSERT_EQ(inFile().size(), 1u);
    // The file was rewritten for the resumed task with its two remaining recordings.
    EXPECT_EQ(inFile()[0].recordings.size(), 2u);

    ASSERT_TRUE(next.reaches(key, TaskPhase::Downloading));
    for (int file = 0; file < 2; ++file) next.tasks.endOfFile(key);
    ASSERT_EQ(next.phase(key), TaskPhase::Finished);
    std::vector<std::string> fetched;
    for (std::size_t i = downloadsBefore; i < sdk.downloads.size(); ++i) fetched.push_back(sdk.downloads[i].savePath);
    // Downloads go to the final name plus ".part"; only hours 1 and 3 are fetched.
    EXPECT_EQ(fetched, (std::vector<std::string>{paths[0] + ".part", paths[2] + ".part"}));
    // The complete file still holds exactly the bytes written before the resume.
    EXPECT_EQ(fileText(pathFromUtf8(paths[1])), completeBytes);
    next.unfinished.forgetSettledTasks();
    EXPECT_TRUE(inFile().empty());
}

// On No, nothing starts, the file is emptied, its tasks are kept in discardedFileOf(file), and the
// next start neither asks nor logs in.
TEST_F(UnfinishedTasksFixture, NoEmptiesTheFileKeepsItsTasksAsideAndTheNextStartAsksNothing) {
    // Two tasks holding three recordings in all; the question states both counts.
    const std::vector<RememberedTask> tasks{remembered(9901, {1, 2}), remembered(9902, {3})};
    writeRememberedTasksFile(file, tasks);
    prompt.confirmAnswer = false;
    {
        Run run(*this);
        // No wait follows because nothing is started on No.
        run.unfinished.offerToResume();
        EXPECT_EQ(prompt.confirmations,
                  std::vector<std::string>{"消息: 继续上次未完成的下载?\n2个任务，3个录像：127.0.0.1:9901, 127.0.0.1:9902"});
        EXPECT_EQ(run.window.taskList().rowCount(), 0);
        EXPECT_TRUE(inFile().empty());
        // Not lost by one key press: the tasks are kept beside the file.
        std::ifstream discarded(UnfinishedTasks::discardedFileOf(file), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(discarded)), std::istreambuf_iterator<char>());
        // The kept copy parses back to exactly the tasks that were written.
        EXPECT_EQ(parseRememberedTasks(text), tasks);
    }
    Run next(*this);
    next.unfinished.offerToResume();
    // The records accumulate across both Runs, so still one means the second start asked nothing.
    EXPECT_EQ(prompt.confirmations.size(), 1u);
    // Neither start tried a login.
    EXPECT_EQ(sdk.loginCount.load(), 0);
}

// A DVR that cannot be logged in to keeps its tasks for the next start and is named once, in
// the interface's language; a task none of whose recordings is listed any more is dropped.
TEST_F(UnfinishedTasksFixture, TasksOfADvrThatCannotBeReachedStayAndItIsNamed) {
    struct Case {
        const char* language;
        const char* question;
        const char* message;
    };
    // For each language, the resume question and the message that names the unreachable DVR.
    const Case cases[] = {
        {InterfaceTranslation::kChinese, "继续上次未完成的下载?",
         "以下主机无法连接，其未完成的下载已保留，下次启动时再问：127.0.0.1:9911"},
        {InterfaceTranslation::kEnglish, "Continue the downloads not finished last time?",
         "These DVRs could not be reached; their unfinished downloads are kept and offered again on the next start: "
         "127.0.0.1:9911"},
    };
    // Handle 0 makes logins to 9911 fail; every other port logs in.
    sdk.onLogin = [](const char*, std::uint16_t port) { return SdkHandle{port == 9911 ? 0 : 1}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Built for each case before the checks, so shownMessage and the prompt's message are
        // expected in that case's language.
        const InterfaceTranslation translation{QString::fromLatin1(c.language)};
        EXPECT_EQ(shownMessage(QString::fromUtf8(UnfinishedTasks::kResumeQuestion)), QString::fromUtf8(c.question));
        const RememberedTask away = remembered(9911, {1}), alsoAway = remembered(9911, {2, 3});
        // Two tasks on the unreachable 9911; a 9901 task for hours 1 and 3, which are listed; and
        // a 9901 task for hour 9, which is not listed and is dropped.
        writeRememberedTasksFile(file, {away, remembered(9901, {1, 3}), alsoAway, remembered(9901, {9})});
        // The prompt belongs to the fixture, so messages from the previous case are cleared.
        prompt.messages.clear();

        Run run(*this);
        ASSERT_TRUE(run.resumed());
        ASSERT_EQ(run.window.taskList().rowCount(), 1);
        // The only row is the 9901 task, with its two recordings.
        EXPECT_EQ(run.window.taskList().rowAt(0)->cellText(TaskCell::FileCount), "2");
        // Two tasks on 9911 still give one message that names the DVR once.
        EXPECT_EQ(prompt.messages, std::vector<std::string>{c.message});
        const std::vector<RememberedTask> kept = inFile();
        // The resumed 9901 task comes first, then both 9911 tasks unchanged.
        ASSERT_EQ(kept.size(), 3u);
        EXPECT_EQ(kept[0].query.dvr.port, 9901);
        EXPECT_EQ(kept[1], away);
        EXPECT_EQ(kept[2], alsoAway);
    }
}

TEST_F(UnfinishedTasksFixture, ADamagedFileIsMovedAsideAndNothingIsOffered) {
    // Serialises a valid file and swaps the quoted port, 6 characters including its quotes, for
    // 75437, which no 16-bit port can hold.
    std::string badPort = rememberedTasksJson({remembered(9901, {1})});
    badPort.replace(badPort.find("\"9901\""), 6, "\"75437\"");
    // A truncated document, a version 99, and the bad port.
    const std::string damaged[] = {"{\"version\": 1, \"tasks\": [", R"({"version": 99, "tasks": []})", badPort};
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        // Recreated because each case's file is moved away.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        problems.clear();
        prompt.confirmations.clear();

        Run run(*this);
        // Constructing the Run reads the file and reports exactly one problem.
        ASSERT_EQ(problems.size(), 1u);
        if (text == badPort) {
            // The report names the value it refused.
            EXPECT_NE(problems[0].find("port '75437'"), std::string::npos) << problems[0];
        }
        EXPECT_FALSE(std::filesystem::exists(file));
        // The += works on a copy, so file keeps its path; the moved file keeps the exact bytes.
        EXPECT_EQ(fileText(std::filesystem::path(file) += ".damaged"), text);
        run.unfinished.offerToResume();
        EXPECT_TRUE(prompt.confirmations.empty());
        // Nothing is held in memory either.
        EXPECT_TRUE(run.unfinished.remembered().empty());
    }
}

TEST_F(UnfinishedTasksFixture, AFileThatCannotBeWrittenIsSaidOnceAndTheTasksGoOn) {
    // A plain file where the data folder belongs makes every write of the remembered file fail.
    std::ofstream(folder / "data") << "a file where the data folder should be";
    Run run(*this);
    run.startFromDialog(9901);
    run.startFromDialog(9902);
    EXPECT_EQ(run.window.taskList().rowCount(), 2);
    EXPECT_EQ(run.unfinished.remembered().size(), 2u);
    // Two failed writes give one problem, while both tasks still run and stay remembered in
    // memory.
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(UnfinishedTasksFixture, ADvrThatDoesNotAnswerHoldsUpNoOtherTask) {
    std::atomic<bool> answers{false};
    // A login to 9911 spins until answers is set, holding one resume worker; the other port logs
    // in at once.
    sdk.onLogin = [&answers](const char*, std::uint16_t port) {
        while (port == 9911 && !answers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return SdkHandle{port == 9911 ? 0 : 1};
    };
    writeRememberedTasksFile(file, {remembered(9911, {1}), remembered(9901, {1})});
    Run run(*this);
    run.unfinished.offerToResume();
    // The 9901 task appears while 9911 is still stuck.
    EXPECT_TRUE(processEventsUntil([&] { return run.window.taskList().rowCount() == 1; }));
    EXPECT_TRUE(run.unfinished.resumeRunning());
    answers = true;  // before any way out of the test: the run waits for its workers
    EXPECT_TRUE(processEventsUntil([&] { return !run.unfinished.resumeRunning(); }));
    // Once released, 9911 fails and is named in one message.
    EXPECT_EQ(prompt.messages.size(), 1u);
}
