#include "app/UnfinishedTasks.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "query/SavePaths.h"
#include "query/TaskCreation.h"
#include "sync/SyncPlan.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

// Translated here, with the DVRs put in: the prompt finds no translation for the whole text.
constexpr const char* kUnreachedSource =
    QT_TRANSLATE_NOOP("ShownText", "以下主机无法连接，其未完成的下载已保留，下次启动时再问：%1");

std::string dvrName(const QueryRequest& query) { return query.dvr.host + ":" + std::to_string(query.dvr.port); }

bool aRememberedChannelFailed(const QueryResult& result, const RememberedTask& task) {
    return std::any_of(task.recordings.begin(), task.recordings.end(), [&](const RememberedRecording& recording) {
        return std::find(result.failedChannels.begin(), result.failedChannels.end(), recording.channel) !=
               result.failedChannels.end();
    });
}

}  // namespace

UnfinishedTasks::UnfinishedTasks(DownloadSession& session, AccountLookup accounts, UserPrompt& prompt,
                                 std::filesystem::path file, ProblemReport problem, QObject* parent)
    : QObject(parent),
      session_(session),
      accounts_(std::move(accounts)),
      prompt_(prompt),
      file_(std::move(file)),
      problem_(std::move(problem)) {
    try {
        fromLastRun_ = readRememberedTasksFile(file_);
    } catch (const RememberedTasksError& error) {
        // Kept for whoever wants to look at it; a damaged file must not stop every later start.
        std::filesystem::path aside = file_;
        aside += ".damaged";
        std::error_code renameError;
        std::filesystem::rename(file_, aside, renameError);
        problem_("unfinished tasks: " + utf8FromPath(file_) + " cannot be read (" + error.what() + "); " +
                 (renameError ? "it could not be moved aside (" + renameError.message() + ")"
                              : "moved aside to " + utf8FromPath(aside)) +
                 ", starting with no unfinished tasks");
    }
}

UnfinishedTasks::~UnfinishedTasks() {
    for (std::thread& worker : workers_) worker.join();
}

std::filesystem::path UnfinishedTasks::fileIn(const QString& dataFolder) {
    return std::filesystem::path(dataFolder.toStdU16String()) / std::string(kRememberedTasksFileName);
}

void UnfinishedTasks::follow(const QTimer& progressTimer, const QAbstractItemModel& taskList) {
    connect(&progressTimer, &QTimer::timeout, this, &UnfinishedTasks::forgetSettledTasks);
    // Queued: the task is gone from the session by the time its row's removal is over.
    connect(&taskList, &QAbstractItemModel::rowsRemoved, this, &UnfinishedTasks::forgetSettledTasks,
            Qt::QueuedConnection);
}

void UnfinishedTasks::taskStarted(TaskKey key, RememberedTask task) {
    running_[key] = std::move(task);
    write();
}

void UnfinishedTasks::forgetSettledTasks() {
    const auto before = running_.size();
    std::erase_if(running_, [this](const auto& entry) {
        const std::optional<TaskProgress> progress = session_.progress(entry.first);
        return !progress || progress->settled();
    });
    if (running_.size() != before) write();
}

std::vector<RememberedTask> UnfinishedTasks::remembered() const {
    std::vector<RememberedTask> tasks;
    for (const auto& [key, task] : running_) tasks.push_back(task);
    tasks.insert(tasks.end(), fromLastRun_.begin(), fromLastRun_.end());
    return tasks;
}

void UnfinishedTasks::write() {
    try {
        writeRememberedTasksFile(file_, remembered());
    } catch (const std::exception& error) {
        // Said once: the timer would repeat it every few seconds otherwise.
        if (!writeProblemSaid_) problem_(std::string("unfinished tasks: ") + error.what());
        writeProblemSaid_ = true;
    }
}

std::filesystem::path UnfinishedTasks::discardedFileOf(const std::filesystem::path& file) {
    std::filesystem::path discarded = file;
    discarded += ".discarded";
    return discarded;
}

QString UnfinishedTasks::resumeQuestion(const std::vector<RememberedTask>& tasks) {
    std::size_t recordings = 0;
    QStringList dvrs;
    for (const RememberedTask& task : tasks) {
        recordings += task.recordings.size();
        const QString dvr = QString::fromStdString(task.query.dvr.host) + ':' + QString::number(task.query.dvr.port);
        if (!dvrs.contains(dvr)) dvrs << dvr;
    }
    constexpr qsizetype kDvrsNamed = 5;
    QString named = QStringList(dvrs.mid(0, kDvrsNamed)).join(QStringLiteral(", "));
    if (dvrs.size() > kDvrsNamed)
        named += QCoreApplication::translate("UnfinishedTasks", " 等 %1 台录像机").arg(dvrs.size());
    return QCoreApplication::translate("ShownText", kResumeQuestion) + '\n' +
           QCoreApplication::translate("UnfinishedTasks", "%1个任务，%2个录像：%3")
               .arg(tasks.size())
               .arg(recordings)
               .arg(named);
}

void UnfinishedTasks::offerToResume() {
    if (fromLastRun_.empty() || resumeRunning()) return;
    if (!prompt_.confirm(resumeQuestion(fromLastRun_).toStdString(), "消息")) {
        // One key press must not lose hundreds of recordings for good: what was remembered is
        // kept beside the file, and a later "no" replaces it.
        std::error_code ignored;
        std::filesystem::copy_file(file_, discardedFileOf(file_), std::filesystem::copy_options::overwrite_existing,
                                   ignored);
        fromLastRun_.clear();
        write();
        return;
    }
    unreachedDvrs_.clear();
    answersDue_ = fromLastRun_.size();
    for (const RememberedTask& task : fromLastRun_) {
        // Looked up here: accounts are read on this thread only.
        const LoginAccount account = accounts_(task.query.dvr.host, task.query.dvr.port);
        workers_.emplace_back([this, task, account, &sdk = session_.sdk()] {
            AskedAgain answer = askAgain(sdk, account, task);
            QMetaObject::invokeMethod(
                this, [this, answer = std::move(answer)]() mutable { resumeAnswered(std::move(answer)); },
                Qt::QueuedConnection);
        });
    }
}

// On the worker: the same query as the task's, narrowed to its recordings, less those the
// output folder holds complete by now (another run or a sync may have fetched them meanwhile).
UnfinishedTasks::AskedAgain UnfinishedTasks::askAgain(DvrSdk& sdk, const LoginAccount& account, RememberedTask task) {
    AskedAgain answer{std::move(task), false, nullptr};
    try {
        RecordQuery query;
        const QueryResult result = query.run(sdk, account, answer.task.query);
        if (result.outcome == QueryOutcome::LoginFailed || aRememberedChannelFailed(result, answer.task)) return answer;
        answer.reached = true;
        if (!result.job) return answer;
        selectRememberedRecordings(*result.job, answer.task);
        const SyncTarget target{answer.task.query.dvr.host, answer.task.query.dvr.port};
        deselectCompleteFiles(*result.job, completeInOutputFolder(*result.job, target, answer.task.query.outputDirectory));
        answer.job = result.job;
    } catch (const std::exception&) {
        answer.reached = false;
    }
    return answer;
}

void UnfinishedTasks::resumeAnswered(AskedAgain answer) {
    startAgain(std::move(answer));
    if (--answersDue_ == 0) resumeEnded();
}

void UnfinishedTasks::startAgain(AskedAgain answer) {
    if (!answer.reached) {
        const std::string dvr = dvrName(answer.task.query);
        if (std::find(unreachedDvrs_.begin(), unreachedDvrs_.end(), dvr) == unreachedDvrs_.end())
            unreachedDvrs_.push_back(dvr);
        return;  // stays remembered for the next start
    }
    if (const auto it = std::find(fromLastRun_.begin(), fromLastRun_.end(), answer.task); it != fromLastRun_.end())
        fromLastRun_.erase(it);
    // A task whose files are all complete by now is done: it is not started, and forgotten.
    if (answer.job && answer.job->selectedCount > 0) {
        const RememberedTask& task = answer.task;
        const TaskKey key = startDownloadTask(
            session_, answer.job,
            {task.query.dvr, task.channelText, task.query.outputDirectory});
        running_[key] = rememberTask(task.query, task.channelText, *answer.job);
    }
    write();
}

void UnfinishedTasks::resumeEnded() {
    // Every worker has handed its answer over; they end at once.
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    if (!unreachedDvrs_.empty()) {
        QString dvrs;
        for (const std::string& dvr : unreachedDvrs_)
            dvrs += (dvrs.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromStdString(dvr);
        prompt_.showMessage(QCoreApplication::translate("ShownText", kUnreachedSource).arg(dvrs).toStdString());
    }
    emit resumeFinished();
}

}  // namespace dvr
