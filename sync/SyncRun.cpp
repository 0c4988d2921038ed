#include "sync/SyncRun.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/LoopOwningThread.h"
#include "engine/PlainTaskList.h"
#include "ledger/LedgerError.h"
#include "query/RecordQuery.h"
#include "query/SavePaths.h"
#include "query/TaskCreation.h"
#include "sync/FileEndLedger.h"
#include "sync/FileStartClaim.h"
#include "sync/LedgerPaths.h"
#include "sync/TransferRate.h"
#include "text/Utf8Path.h"
#include "text/IntegerText.h"

namespace dvr {

namespace {

using namespace std::chrono_literals;

// How long the loop waits for posted work before it looks at the tasks and the stop request.
constexpr auto kSettleCheckInterval = 10ms;
// How long a stop waits for listings under way before it leaves them: Ctrl-C or SIGTERM must
// end the run within a couple of seconds, however slowly a DVR lists.
constexpr auto kQueryGraceOnStop = 1000ms;

struct Dvr {
    SyncTarget target;
    SyncDvrStage stage = SyncDvrStage::Waiting;
    std::shared_ptr<struct QuerySlot> query;  // while its query runs
    bool queryBroke = false;  // the query itself threw; its files are unknown
    std::vector<int> failedChannels, truncatedChannels;  // listings that failed or stopped early
    std::int32_t loginError = 0;                         // the query's, when its login failed
    std::shared_ptr<FileInfo> job;
    std::vector<bool> complete;           // per job file: already complete, skipped
    std::vector<std::size_t> taskFiles;   // job indices of the task's files, in job order
    TaskKey key = 0;
    TaskRow* row = nullptr;
    bool startFailed = false;
    std::optional<TaskSnapshot> final;  // the task as it settled (or as it was stopped)
    TransferRate rate;                  // of the bytes its task has written
};

// What a DVR's query thread hands back. The thread holds its own reference: a query that a
// stop gives up on (a slow DVR listing sixteen channels) may end after run() has returned,
// and then touches nothing else.
struct QuerySlot {
    std::mutex mutex;
    bool finished = false;
    QueryResult result{};
    std::string problem;  // the query threw: what it said
};

// Query threads are detached: a stop must not wait for a listing that can take minutes.
// Runs a query on its own thread and puts its result in the returned slot.
std::shared_ptr<QuerySlot> startQueryThread(DvrSdk& sdk, LoginAccount account, QueryRequest request) {
    auto slot = std::make_shared<QuerySlot>();
    std::thread([&sdk, slot, account = std::move(account), request = std::move(request)] {
        QueryResult result{};
        std::string problem;
        try {
            // Its own query object: each holds its listing buffers, and one object's queries
            // would wait for each other.
            RecordQuery query;
            result = query.run(sdk, account, request);
        } catch (const std::exception& error) {
            problem = request.address + ": " + error.what();
        }
        std::lock_guard lock(slot->mutex);
        slot->result = std::move(result);
        slot->problem = std::move(problem);
        slot->finished = true;
    }).detach();
    return slot;
}

// The bytes a file being fetched holds so far: its .part file while the transfer writes it.
std::int64_t bytesBeingWritten(const std::string& savePath) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(pathFromUtf8(savePath + ".part"), error);
    if (error) size = std::filesystem::file_size(pathFromUtf8(savePath), error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// Bytes that have reached the disk for a task: the files that ended and the one under way.
std::int64_t bytesArrived(const TaskSnapshot& snapshot) {
    std::int64_t bytes = 0;
    for (const FileStatus& file : snapshot.files) {
        if (file.outcome == FileOutcome::Downloaded || file.outcome == FileOutcome::Failed) {
            bytes += static_cast<std::int64_t>(file.bytesOnDisk);
        } else if (file.outcome == FileOutcome::Pending) {
            return bytes + bytesBeingWritten(file.name);  // files are fetched one after another
        }
    }
    return bytes;
}

}  // namespace

SyncRun::SyncRun(DvrSdk& sdk, Ledger& ledger, SyncOptions options)
    : sdk_(sdk), ledger_(ledger), options_(std::move(options)) {
    options_.jobs = std::max(1, options_.jobs);
}

SyncOutcome SyncRun::run(const std::function<bool()>& stopRequested,
                         const std::function<void(const std::vector<SyncDvrProgress>&)>& onProgress,
                         std::chrono::milliseconds progressInterval) {
    SyncOutcome outcome;
    std::mutex problemsMutex;
    const auto addProblem = [&](std::string text) {
        std::lock_guard lock(problemsMutex);
        outcome.problems.push_back(std::move(text));
    };

    PlainTaskList list;
    MessageLoop loop;
    LoopOwningThread owner(loop, sdk_, list);
    DownloadSession& session = owner.session();
    session.setTransferPolicy(options_.transfer);
    session.setAccountLookup(options_.accountFor);
    session.setFileEndListener([&](const FileEndEvent& event) {
        if (!endsInLedger(event)) return;
        try {
            // On a worker: a complete file is hashed here, into its row and its SHA256SUMS.
            recordFileEnd(ledger_, event);
        } catch (const std::exception& error) {
            addProblem(error.what());
        }
    });
    // Another run fetching the same recording into this folder has claimed it: this one skips it.
    session.setFileStartCheck([&](const FileRecording& file) {
        // The disk floor refuses a file before it is claimed, so no claim is left behind.
        if (options_.startCheck)
            if (const FailureReason refusal = options_.startCheck(file); refusal != FailureReason::None) return refusal;
        try {
            return claimInLedger(ledger_, file);
        } catch (const LedgerError& error) {
            addProblem(error.what());
            return FailureReason::None;
        }
    });

    LedgerPaths ledgerPaths(ledger_);
    std::vector<Dvr> dvrs(options_.targets.size());
    for (std::size_t i = 0; i < dvrs.size(); ++i) dvrs[i].target = options_.targets[i];
    owner.onStartError = [&](TaskKey key, const std::exception& error) {
        for (Dvr& dvr : dvrs)
            if (dvr.key == key) {
                dvr.startFailed = true;
                addProblem(dvr.target.address + ": " + error.what());
            }
    };

    int active = 0;           // DVRs querying or downloading
    int queriesRunning = 0;
    std::size_t nextDvr = 0;
    bool stopping = false;
    auto giveUpQueriesAt = MessageLoop::Clock::time_point::max();
    const std::string outputDirectory = withTrailingSeparator(options_.outputFolder);
    const std::string channelText = options_.channelChoice == 0 ? "全" : std::to_string(options_.channelChoice);

    const auto finish = [&](Dvr& dvr, SyncDvrStage stage) {
        dvr.stage = stage;
        --active;
    };

    // After a fresh ledger: files already on disk with their listed size are taken as complete.
    const auto trustFilesOfListedSize = [&](const Dvr& dvr, std::vector<bool>& complete) {
        const std::vector<RecordingIdentity> recordings = recordingIdentities(*dvr.job, dvr.target);
        for (std::size_t i = 0; i < complete.size(); ++i) {
            if (complete[i]) continue;
            const auto bytes = bytesOfListedSize(dvr.job->names[i], dvr.job->infos[i]->size);
            if (!bytes) continue;
            complete[i] = true;
            if (options_.dryRun) continue;
            try {
                ledger_.record(LedgerEntry{recordings[i], dvr.job->names[i], LedgerOutcome::Done, *bytes, "", "", {}, "", ""});
            } catch (const LedgerError& error) {
                addProblem(error.what());
            }
        }
    };

    // On this thread, once a DVR's query has finished: the ledger names its files and says
    // which are complete, and the rest become the DVR's task.
    const auto onQueried = [&](Dvr& dvr, QueryResult result, const std::string& problem) {
        dvr.query.reset();
        --queriesRunning;
        if (!problem.empty()) {
            addProblem(problem);
            dvr.queryBroke = true;
            finish(dvr, SyncDvrStage::Finished);
            return;
        }
        if (result.outcome != QueryOutcome::Done || !result.job) {
            dvr.loginError = result.loginError;
            finish(dvr, SyncDvrStage::LoginFailed);
            return;
        }
        dvr.failedChannels = result.failedChannels;
        dvr.truncatedChannels = result.truncatedChannels;
        dvr.job = std::move(result.job);
        std::vector<bool> complete;
        try {
            ledgerPaths.apply(*dvr.job, dvr.target);
            complete = ledger_.areComplete(recordingIdentities(*dvr.job, dvr.target));
        } catch (const LedgerError& error) {
            // Without the ledger nothing counts as complete: fetching again is slow but never
            // leaves a partial file counted as done.
            addProblem(error.what());
        }
        complete.resize(dvr.job->infos.size(), false);
        if (options_.trustFilesOfListedSize) trustFilesOfListedSize(dvr, complete);
        dvr.complete = std::move(complete);
        deselectCompleteFiles(*dvr.job, dvr.complete);
        for (std::size_t i = 0; i < dvr.job->selected.size(); ++i)
            if (dvr.job->selected[i] == 1) dvr.taskFiles.push_back(i);
        if (dvr.taskFiles.empty() || options_.dryRun || stopping) {
            finish(dvr, SyncDvrStage::Finished);
            return;
        }
        const TaskStartRequest start{dvr.target.address, std::to_string(dvr.target.port), channelText, outputDirectory};
        session.CurrentJob = dvr.job;
        dvr.key = startDownloadTask(session, dvr.job, start);
        dvr.row = list.rows().back();
        dvr.stage = SyncDvrStage::Downloading;
    };

    const auto startQuery = [&](std::size_t index) {
        Dvr& dvr = dvrs[index];
        dvr.stage = SyncDvrStage::Querying;
        ++active;
        ++queriesRunning;
        QueryRequest request;
        request.address = dvr.target.address;
        request.portText = std::to_string(dvr.target.port);
        request.channelChoice = options_.channelChoice;
        request.start = options_.from;
        request.end = options_.to;
        request.outputDirectory = outputDirectory;
        // The account is looked up here, on the owning thread, as the tasks' lookups are.
        dvr.query = startQueryThread(sdk_, options_.accountFor(dvr.target.address, static_cast<std::uint16_t>(dvr.target.port)),
                                     std::move(request));
    };
    // Hands each finished query's result to onQueried.
    const auto collectQueries = [&] {
        for (Dvr& dvr : dvrs) {
            if (!dvr.query) continue;
            QueryResult result{};
            std::string problem;
            {
                std::lock_guard lock(dvr.query->mutex);
                if (!dvr.query->finished) continue;
                result = std::move(dvr.query->result);
                problem = std::move(dvr.query->problem);
            }
            onQueried(dvr, std::move(result), problem);
        }
    };

    const auto progressOf = [&](Dvr& dvr) {
        SyncDvrProgress progress;
        progress.target = dvr.target;
        progress.stage = dvr.stage;
        if (!dvr.job) return progress;
        progress.listed = dvr.job->count;
        progress.skipped = static_cast<int>(std::count(dvr.complete.begin(), dvr.complete.end(), true));
        progress.toFetch = static_cast<int>(dvr.taskFiles.size());
        for (const std::size_t i : dvr.taskFiles) progress.kbToFetch += dvr.job->infos[i]->size;
        std::optional<TaskSnapshot> snapshot = dvr.final;
        if (dvr.stage == SyncDvrStage::Downloading && dvr.key != 0) snapshot = session.snapshot(dvr.key);
        if (snapshot) {
            for (std::size_t k = 0; k < snapshot->files.size() && k < dvr.taskFiles.size(); ++k) {
                if (snapshot->files[k].outcome == FileOutcome::Downloaded) {
                    ++progress.fetched;
                    progress.kbFetched += dvr.job->infos[dvr.taskFiles[k]]->size;
                } else if (snapshot->files[k].outcome == FileOutcome::Failed) {
                    ++progress.failed;
                } else if (snapshot->files[k].outcome == FileOutcome::Skipped) {
                    ++progress.skipped;
                }
            }
        }
        if (dvr.stage == SyncDvrStage::Downloading && dvr.row) {
            if (snapshot) dvr.rate.note(TransferRate::Clock::now(), bytesArrived(*snapshot));
            progress.bytesPerSecond = dvr.rate.bytesPerSecond();
            progress.remaining = dvr.row->cellText(TaskCell::RemainingTime);
        }
        return progress;
    };
    const auto reportProgress = [&] {
        if (!onProgress) return;
        std::vector<SyncDvrProgress> all;
        all.reserve(dvrs.size());
        for (Dvr& dvr : dvrs) all.push_back(progressOf(dvr));
        onProgress(all);
    };

    owner.startMonitor();
    auto nextProgress = MessageLoop::Clock::now();
    for (;;) {
        if (!stopping && stopRequested && stopRequested()) {
            stopping = true;
            giveUpQueriesAt = MessageLoop::Clock::now() + kQueryGraceOnStop;
        }
        while (!stopping && nextDvr < dvrs.size() && active < options_.jobs && queriesRunning < kQueriesAtOnce)
            startQuery(nextDvr++);
        for (Dvr& dvr : dvrs) {
            if (dvr.stage != SyncDvrStage::Downloading) continue;
            if (dvr.startFailed) {
                finish(dvr, SyncDvrStage::Finished);
                continue;
            }
            auto snapshot = session.snapshot(dvr.key);
            if (!snapshot || !snapshot->settled()) continue;
            const bool loginFailed = snapshot->phase == TaskPhase::ConnectFailed;
            dvr.final = std::move(snapshot);
            finish(dvr, loginFailed ? SyncDvrStage::LoginFailed : SyncDvrStage::Finished);
        }
        collectQueries();
        // A query cannot be cut short: a stop waits a moment for those under way, then leaves
        // them (their DVRs are reported without recordings); downloads are stopped.
        if (stopping && (queriesRunning == 0 || MessageLoop::Clock::now() >= giveUpQueriesAt)) break;
        if (!stopping && nextDvr == dvrs.size() && active == 0) break;
        loop.runUntil(MessageLoop::Clock::now() + kSettleCheckInterval);
        if (const auto now = MessageLoop::Clock::now(); now >= nextProgress) {
            reportProgress();
            nextProgress = now + progressInterval;
        }
    }

    // Stops what still runs and logs every session out (waiting log-outs at once), then waits
    // for the workers, so every file-end row is in the ledger before the report is written.
    std::vector<TaskKey> keys;
    for (Dvr& dvr : dvrs) {
        if (dvr.key == 0) continue;
        keys.push_back(dvr.key);
        if (dvr.stage == SyncDvrStage::Downloading) {
            dvr.final = session.snapshot(dvr.key);
            dvr.stage = SyncDvrStage::Finished;
        }
    }
    reportProgress();
    owner.shutdown(keys);
    session.waitForWorkers();
    outcome.stopped = stopping;
    outcome.queriesLeftRunning = queriesRunning > 0;

    for (const Dvr& dvr : dvrs) {
        SyncHostReport host;
        host.host = dvr.target.address;
        host.port = dvr.target.port;
        host.loginOk = dvr.stage != SyncDvrStage::LoginFailed;
        host.loginError = dvr.loginError;
        if (dvr.stage == SyncDvrStage::LoginFailed) outcome.loginFailed = true;
        if (dvr.queryBroke) outcome.fileFailed = true;
        host.failedChannels = dvr.failedChannels;
        host.truncatedChannels = dvr.truncatedChannels;
        // A listing that failed or stopped early leaves recordings out: not a complete backup.
        if (!dvr.failedChannels.empty() || !dvr.truncatedChannels.empty()) outcome.fileFailed = true;
        if (dvr.job) {
            host.files = dvr.job->count;
            std::size_t taskFile = 0;
            for (std::size_t i = 0; i < dvr.job->infos.size(); ++i) {
                SyncFileReport file;
                file.host = dvr.target.address;
                file.port = dvr.target.port;
                file.channel = i < dvr.job->channels.size() ? dvr.job->channels[i] : 0;
                file.start = formatTimeText(dvr.job->infos[i]->start);
                file.end = formatTimeText(dvr.job->infos[i]->end);
                file.sizeKb = dvr.job->infos[i]->size;
                file.path = dvr.job->names[i];
                if (dvr.complete[i]) {
                    file.state = SyncFileState::Skipped;
                    ++host.skipped;
                } else if (options_.dryRun) {
                    file.state = SyncFileState::WouldDownload;
                } else {
                    // The task's files are the job's unskipped ones, in job order.
                    const FileStatus* status = nullptr;
                    if (dvr.final && taskFile < dvr.final->files.size()) status = &dvr.final->files[taskFile];
                    ++taskFile;
                    if (status && status->outcome == FileOutcome::Downloaded) {
                        file.state = SyncFileState::Downloaded;
                        ++host.downloaded;
                    } else if (status && status->outcome == FileOutcome::Skipped) {
                        file.state = SyncFileState::Skipped;
                        file.reason = std::string(failureReasonWord(status->reason));
                        ++host.skipped;
                    } else {
                        file.state = SyncFileState::Failed;
                        file.reason = status ? std::string(failureReasonWord(status->reason)) : std::string();
                        ++host.failed;
                        outcome.fileFailed = true;
                    }
                }
                outcome.report.files.push_back(std::move(file));
            }
        }
        outcome.report.hosts.push_back(std::move(host));
    }
    return outcome;
}

}  // namespace dvr
