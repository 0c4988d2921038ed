#pragma once
// Download tasks that have not finished, kept in a file of the user's data folder so that
// closing the program (or a crash, or a power cut) does not lose them: the next start offers
// to continue them ("继续上次未完成的下载?"), asking each DVR for its recordings again and
// fetching only those the output folder does not hold complete yet.
//
// The file always holds the tasks still connecting or downloading, and those of the last run
// whose DVR could not be reached to continue them; it is rewritten whole whenever that set
// changes. The remembered records and their file format are plain code (RememberedTasks.h);
// this class follows the session's tasks and asks the user.

#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/DownloadSession.h"
#include "engine/LoginAccount.h"
#include "engine/UserPrompt.h"
#include "query/RememberedTasks.h"

class QAbstractItemModel;
class QTimer;

namespace dvr {

class UnfinishedTasks final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnfinishedTasks)

public:
    /// The question asked on start; the prompt shows it in the interface's language.
    static constexpr const char* kResumeQuestion = QT_TRANSLATE_NOOP("ShownText", "继续上次未完成的下载?");

    /// Told what went wrong with the file (it could not be written, or was damaged and moved
    /// aside); the program goes on either way.
    using ProblemReport = std::function<void(const std::string&)>;

    /// Reads `file`; a file that cannot be read is renamed aside (".damaged") and the program
    /// starts with nothing remembered. Tasks resumed start in `session`, logging in with the
    /// account `accounts` gives.
    UnfinishedTasks(DownloadSession& session, AccountLookup accounts, UserPrompt& prompt, std::filesystem::path file,
                    ProblemReport problem, QObject* parent = nullptr);
    /// Waits for the queries of a resume that still run.
    ~UnfinishedTasks() override;

    /// `dataFolder`/unfinished-tasks.json.
    static std::filesystem::path fileIn(const QString& dataFolder);
    /// Where a "no" keeps what the file held: `file`.discarded.
    static std::filesystem::path discardedFileOf(const std::filesystem::path& file);
    /// The question with how many tasks and recordings of which DVRs, in the interface language.
    static QString resumeQuestion(const std::vector<RememberedTask>& tasks);

    /// A task just started (by the new-task dialog): remembered until it settles.
    void taskStarted(TaskKey key, RememberedTask task);
    /// Forgets the tasks that settled or were deleted; rewrites the file when any went.
    void forgetSettledTasks();
    /// Calls forgetSettledTasks on every tick of the main window's progress timer and after
    /// tasks leave its list.
    void follow(const QTimer& progressTimer, const QAbstractItemModel& taskList);

    /// When the last run left tasks: asks whether to continue them. Yes: each task's DVR is
    /// asked for its recordings again on a worker thread of the task's own (a DVR that does not
    /// answer holds up no other) and each task starts when its answer is back;
    /// the DVRs that could not be asked are named in one message at the end, and their tasks
    /// stay remembered. No: the file is emptied, its tasks kept in discardedFileOf(file).
    void offerToResume();
    /// True from a yes until every remembered task has been looked at.
    bool resumeRunning() const { return !workers_.empty(); }

    /// What the file holds (or would hold, when it cannot be written): the tasks running, then
    /// those of the last run not started again.
    std::vector<RememberedTask> remembered() const;

signals:
    /// A resume has looked at every remembered task.
    void resumeFinished();

private:
    // One remembered task, asked again: `reached` false when its DVR could not be logged in to
    // or could not list a channel the task's recordings are on. `job` holds the files left.
    struct AskedAgain {
        RememberedTask task;
        bool reached = false;
        std::shared_ptr<FileInfo> job;
    };
    static AskedAgain askAgain(DvrSdk& sdk, const LoginAccount& account, RememberedTask task);
    void resumeAnswered(AskedAgain answer);
    void startAgain(AskedAgain answer);
    void resumeEnded();
    void write();

    DownloadSession& session_;
    AccountLookup accounts_;
    UserPrompt& prompt_;
    std::filesystem::path file_;
    ProblemReport problem_;
    std::map<TaskKey, RememberedTask> running_;
    // The last run's tasks not started again: waiting for the user's answer, being asked
    // again, or their DVR could not be reached.
    std::vector<RememberedTask> fromLastRun_;
    std::vector<std::string> unreachedDvrs_;
    bool writeProblemSaid_ = false;
    std::vector<std::thread> workers_;  // one a task being asked again
    std::size_t answersDue_ = 0;
};

}  // namespace dvr
