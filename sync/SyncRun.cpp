#include "sync/SyncRun.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "engine/HeadlessDriver.h"
#include "engine/RecordingFiles.h"
#include "ledger/LedgerError.h"
#include "query/LoginFailure.h"
#include "query/RecordQuery.h"
#include "query/SavePaths.h"
#include "query/TaskCreation.h"
#include "sync/FileEndLedger.h"
#include "sync/ClaimKeeper.h"
#include "sync/ClaimingProcess.h"
#include "sync/FileStartClaim.h"
#include "sync/FolderVerification.h"
#include "sync/GrownCopy.h"
#include "sync/Leftovers.h"
#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "sync/UtcStamp.h"
#include "sync/LedgerPaths.h"
#include "sync/TransferRate.h"
#include "text/Utf8Path.h"
#include "text/IntegerText.h"

namespace dvr {

namespace {

using namespace std::chrono_literals;

// The reason of a file a stop caught before it ended, in the report.
constexpr char kInterruptedReason[] = "interrupted";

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
    std::string loginReason;                             // and why, in words
    std::shared_ptr<FileInfo> job;
    std::vector<bool> complete;           // per job file: already complete, skipped
    std::vector<std::size_t> taskFiles;   // job indices of the task's files, in job order
    int skippedAsComplete = 0;            // files the ledger already holds complete
    std::int64_t kbToFetch = 0;           // listed size of the task's files
    TaskKey key = 0;
    TaskRow* row = nullptr;
    bool startFailed = false;
    std::optional<TaskSnapshot> final;  // the task as it settled (or as it was stopped)
    TransferRate rate;                  // of the bytes its task has written
};

// Names a listed job's files from the ledger and tells which are complete (one per job file).
using CompletenessCheck = std::function<std::vector<bool>(FileInfo& job)>;

// What a DVR's query thread hands back. The thread holds its own reference: a query that a
// stop gives up on (a slow DVR listing sixteen channels) may end after run() has returned,
// and then touches nothing else.
struct QuerySlot {
    std::mutex mutex;
    bool finished = false;
    QueryResult result{};
    std::vector<bool> complete;  // per job file, from the completeness check
    std::string problem;         // the query threw: what it said

    // The check reaches into the run (its ledger); once the run has given the query up, the
    // thread must not call it. Held while the check runs, so giving up waits for one under way.
    std::mutex checkMutex;
    bool givenUp = false;
};

// Query threads are detached: a stop must not wait for a listing that can take minutes.
// Runs a query on its own thread, then the completeness check of what it listed there too
// (a fleet's listings are checked side by side, not one after another on the run's thread),
// and puts the results in the returned slot.
std::shared_ptr<QuerySlot> startQueryThread(DvrSdk& sdk, LoginAccount account, QueryRequest request,
                                            CompletenessCheck check) {
    auto slot = std::make_shared<QuerySlot>();
    std::thread([&sdk, slot, account = std::move(account), request = std::move(request), check = std::move(check)] {
        QueryResult result{};
        std::vector<bool> complete;
        std::string problem;
        try {
            // Its own query object: each holds its listing buffers, and one object's queries
            // would wait for each other.
            RecordQuery query;
            result = query.run(sdk, account, request);
            std::lock_guard checking(slot->checkMutex);
            if (!slot->givenUp && result.outcome == QueryOutcome::Done && result.job) complete = check(*result.job);
        } catch (const std::exception& error) {
            problem = request.dvr.host + ": " + error.what();
        }
        std::lock_guard lock(slot->mutex);
        slot->result = std::move(result);
        slot->complete = std::move(complete);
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

// One sync's state and its steps, in the order a DVR goes through them: plan (a DVR per
// target), list (its query on a thread of its own), skip (the ledger names its files and says
// which are complete), download (the rest as one task), report. The headless driver runs the
// passes on this thread, which is the session's owning thread.
class SyncSteps {
public:
    SyncSteps(DvrSdk& sdk, Ledger& ledger, const SyncOptions& options)
        : sdk_(sdk), ledger_(ledger), options_(options),
          claims_(options.claimTiming, [this](const std::string& problem) { addProblem(problem); }), driver_(sdk),
          ledgerPaths_(ledger),
          outputDirectory_(withTrailingSeparator(options.outputFolder)),
          channelText_(options.channelChoice == 0 ? "全" : std::to_string(options.channelChoice)) {
        plan();
        listenToTheSession();
    }
    ~SyncSteps() { giveUpQueries(); }
    SyncSteps(const SyncSteps&) = delete;
    SyncSteps& operator=(const SyncSteps&) = delete;

    SyncOutcome run(const std::function<bool()>& stopRequested,
                    const std::function<void(const std::vector<SyncDvrProgress>&)>& onProgress,
                    std::chrono::milliseconds progressInterval) {
        HeadlessDriver::Steps steps;
        steps.pass = [this](bool stopping) { return pass(stopping); };
        steps.stopRequested = stopRequested;
        if (onProgress) steps.progress = [this, &onProgress] { onProgress(progress()); };
        steps.interval = progressInterval;
        const bool stopped = driver_.run(steps);
        // Stops what still runs and logs every session out (waiting log-outs at once), then
        // waits for the workers, so every file-end row is in the ledger before the report.
        driver_.shutdown();
        if (std::string leftBehind = driver_.callsLeftBehindText(); !leftBehind.empty())
            addProblem(std::move(leftBehind));
        // Every file that ended has replaced its claim; one still held never ended (a stop).
        claims_.releaseAll();
        for (Dvr& dvr : dvrs_) {
            if (dvr.key == 0) continue;
            if (const TaskSnapshot* last = driver_.finalSnapshot(dvr.key)) dvr.final = *last;
            if (dvr.stage == SyncDvrStage::Downloading) finish(dvr, SyncDvrStage::Finished);
        }
        if (onProgress) onProgress(progress());
        giveUpQueries();
        outcome_.stopped = stopped;
        outcome_.queriesLeftRunning = queriesRunning_ > 0;
        report();
        if (!options_.dryRun) tidyHostFolders();
        return std::move(outcome_);
    }

private:
    // --- plan
    void plan() {
        dvrs_.resize(options_.targets.size());
        for (std::size_t i = 0; i < dvrs_.size(); ++i) dvrs_[i].target = options_.targets[i];
        driver_.onStartError = [this](TaskKey key, const std::exception& error) {
            for (Dvr& dvr : dvrs_)
                if (dvr.key == key) addProblem(dvr.target.address + ": " + error.what());
        };
    }

    /// Every file that ends goes to the ledger as it ends; another run fetching the same
    /// recording into this folder has claimed it, and this one skips it.
    void listenToTheSession() {
        DownloadSession& session = driver_.session();
        session.setTransferPolicy(options_.transfer);
        session.setAccountLookup(options_.accountFor);
        session.setFileEndListener([this](const std::vector<FileEndEvent>& events) {
            try {
                // On a worker: complete files are hashed here, into their rows and SHA256SUMS.
                recordFileEnds(ledger_, settleGrownCopies(events), [this](const std::string& problem) { addProblem(problem); });
            } catch (const std::exception& error) {
                addProblem(error.what());
            }
        });
        session.setFileStartCheck([this](const FileRecording& file) {
            // The disk floor refuses a file before it is claimed, so no claim is left behind.
            if (options_.startCheck)
                if (const FailureReason refusal = options_.startCheck(file); refusal != FailureReason::None) return refusal;
            try {
                return claims_.claim(ledger_, file);
            } catch (const LedgerError& error) {
                // Never fetched unclaimed: another run could write the same file, and its end
                // would not be recorded either.
                addProblem(error.what() + std::string("; ") + file.savePath + " not fetched");
                return FailureReason::WriteFailed;
            }
        });
    }

    /// On a worker, before the files' rows are written: a recording fetched beside a finished
    /// earlier copy of it replaces that copy only when it begins with every byte of it (the
    /// same recording, grown); then its row takes the earlier one's file and place. Otherwise
    /// both stay under names of their own, and the run says why.
    std::vector<FileEndEvent> settleGrownCopies(std::vector<FileEndEvent> events) {
        std::lock_guard lock(growthMutex_);
        if (earlierCopyAt_.empty()) return events;
        for (FileEndEvent& event : events) {
            if (event.outcome != FileOutcome::Downloaded) continue;
            const auto earlier = earlierCopyAt_.find(event.savePath);
            if (earlier == earlierCopyAt_.end()) continue;
            const std::string earlierFile = earlier->second;
            earlierCopyAt_.erase(earlier);
            if (fileBeginsWith(pathFromUtf8(event.savePath), pathFromUtf8(earlierFile))) {
                if (const std::error_code error = replaceFile(event.savePath, earlierFile)) {
                    addProblem("Cannot move " + event.savePath + " onto " + earlierFile + ", the copy it grew from: " +
                               error.message() + "; both are kept");
                    continue;
                }
                grownInto_[event.savePath] = earlierFile;
                event.savePath = earlierFile;
                continue;
            }
            addProblem(event.savePath + " starts when the finished " + earlierFile +
                       " does, but does not begin with its bytes: another recording, not that one grown "
                       "(a DVR clock set back?); both are kept");
        }
        return events;
    }

    /// Where a file the run fetched is now: where a grown copy took its earlier copy's place.
    std::string finalPathOf(const std::string& savePath) {
        std::lock_guard lock(growthMutex_);
        const auto grown = grownInto_.find(savePath);
        return grown == grownInto_.end() ? savePath : grown->second;
    }

    /// On the DVR's query thread: notes the files to be fetched beside a finished earlier copy
    /// of their recording (LedgerPaths gave them names of their own).
    void noteKeptEarlierCopies(const FileInfo& job, const std::vector<RecordingIdentity>& recordings,
                               const std::vector<bool>& complete, const std::vector<LedgerEntry>& rows) {
        for (std::size_t i = 0; i < recordings.size() && i < job.names.size() && i < complete.size(); ++i) {
            if (complete[i]) continue;
            const std::optional<LedgerEntry> earlier = keptEarlierCopyOf(recordings[i], rows, recordings);
            if (!earlier) continue;
            const std::optional<std::filesystem::path> earlierFile = ledger_.fileOf(earlier->savePath);
            if (!earlierFile || ledger_.reachedThroughLink(earlier->savePath)) continue;
            std::string earlierPath = utf8FromPath(std::filesystem::path(*earlierFile).make_preferred());
            if (ledger_.storedPathOf(earlierPath) == ledger_.storedPathOf(job.names[i])) continue;
            std::lock_guard lock(growthMutex_);
            earlierCopyAt_[job.names[i]] = std::move(earlierPath);
        }
    }

    /// One pass of the driver's loop; true while DVRs are left to list or to finish.
    bool pass(bool stopping) {
        if (stopping && !stopping_) {
            stopping_ = true;
            giveUpQueriesAt_ = MessageLoop::Clock::now() + kQueryGraceOnStop;
        }
        while (!stopping_ && nextDvr_ < dvrs_.size() && active_ < options_.jobs && queriesRunning_ < SyncRun::kQueriesAtOnce)
            startQuery(dvrs_[nextDvr_++]);
        settleDownloads();
        collectQueries();
        // A query cannot be cut short: a stop waits a moment for those under way, then leaves
        // them (their DVRs are reported without recordings); downloads are stopped.
        if (stopping_) return queriesRunning_ > 0 && MessageLoop::Clock::now() < giveUpQueriesAt_;
        return nextDvr_ < dvrs_.size() || active_ > 0;
    }

    // --- list
    void startQuery(Dvr& dvr) {
        dvr.stage = SyncDvrStage::Querying;
        ++active_;
        ++queriesRunning_;
        QueryRequest request;
        request.dvr = {dvr.target.address, dvr.target.port};
        request.channelChoice = options_.channelChoice;
        request.start = options_.from;
        request.end = options_.to;
        request.outputDirectory = outputDirectory_;
        // The account is looked up here, on the owning thread, as the tasks' lookups are.
        dvr.query = startQueryThread(
            sdk_, options_.accountFor(dvr.target.address, dvr.target.port), std::move(request),
            [this, target = dvr.target](FileInfo& job) { return checkCompleteness(job, target); });
    }

    /// On the DVR's query thread: the ledger names the listed files and says which are complete,
    /// reading the DVR's rows once, and the complete files' SHA256SUMS lines that an earlier run
    /// did not get to write are written. Without the ledger nothing counts as complete: fetching
    /// again is slow but never leaves a partial file counted as done.
    std::vector<bool> checkCompleteness(FileInfo& job, const SyncTarget& target) {
        try {
            const std::vector<LedgerEntry> rows = ledgerPaths_.apply(job, target);
            const std::vector<RecordingIdentity> recordings = recordingIdentities(job, target);
            std::vector<bool> complete = ledger_.areComplete(recordings, rows);
            if (options_.trustProvenFiles) adoptProvenFiles(job, recordings, complete);
            if (!options_.dryRun) noteKeptEarlierCopies(job, recordings, complete, rows);
            if (!options_.dryRun)
                mendSha256Sums(ledger_, recordings, complete, rows, [this](const std::string& problem) { addProblem(problem); });
            return complete;
        } catch (const LedgerError& error) {
            addProblem(error.what());
            return {};
        }
    }

    /// Queries still under way when the run ends are left to finish on their own; their
    /// threads must not reach into this run any more.
    void giveUpQueries() {
        for (Dvr& dvr : dvrs_) {
            if (!dvr.query) continue;
            std::lock_guard checking(dvr.query->checkMutex);
            dvr.query->givenUp = true;
        }
    }

    /// Hands each finished query's result on.
    void collectQueries() {
        for (Dvr& dvr : dvrs_) {
            if (!dvr.query) continue;
            QueryResult result{};
            std::vector<bool> complete;
            std::string problem;
            {
                std::lock_guard lock(dvr.query->mutex);
                if (!dvr.query->finished) continue;
                result = std::move(dvr.query->result);
                complete = std::move(dvr.query->complete);
                problem = std::move(dvr.query->problem);
            }
            dvr.query.reset();
            --queriesRunning_;
            listed(dvr, std::move(result), std::move(complete), problem);
        }
    }

    /// A DVR's query has finished, its files named and checked: the complete ones are
    /// skipped, the rest become its task.
    void listed(Dvr& dvr, QueryResult result, std::vector<bool> complete, const std::string& problem) {
        if (!problem.empty()) {
            addProblem(problem);
            dvr.queryBroke = true;
            finish(dvr, SyncDvrStage::Finished);
            return;
        }
        if (result.outcome != QueryOutcome::Done || !result.job) {
            dvr.loginError = result.loginError;
            dvr.loginReason = loginFailureReason(sdk_.loginErrors(), result);
            finish(dvr, SyncDvrStage::LoginFailed);
            return;
        }
        dvr.failedChannels = result.failedChannels;
        dvr.truncatedChannels = result.truncatedChannels;
        dvr.job = std::move(result.job);
        skipComplete(dvr, std::move(complete));
        if (dvr.taskFiles.empty() || options_.dryRun || stopping_) {
            finish(dvr, SyncDvrStage::Finished);
            return;
        }
        startDownload(dvr);
    }

    // --- skip
    void skipComplete(Dvr& dvr, std::vector<bool> complete) {
        complete.resize(dvr.job->infos.size(), false);
        dvr.complete = std::move(complete);
        deselectCompleteFiles(*dvr.job, dvr.complete);
        dvr.skippedAsComplete = static_cast<int>(std::count(dvr.complete.begin(), dvr.complete.end(), true));
        for (std::size_t i = 0; i < dvr.job->selected.size(); ++i) {
            if (dvr.job->selected[i] != 1) continue;
            dvr.taskFiles.push_back(i);
            dvr.kbToFetch += dvr.job->infos[i]->size;
        }
    }

    /// After a fresh ledger, on the DVR's query thread: a file under a recording's name is taken
    /// as complete only when it has the listed size and its SHA256SUMS line proves its bytes (the
    /// line was written for that name, and names are made from the recording alone). Anything
    /// else in the way is kept aside, never removed, and the recording is fetched again.
    void adoptProvenFiles(const FileInfo& job, const std::vector<RecordingIdentity>& recordings,
                          std::vector<bool>& complete) {
        std::map<std::filesystem::path, std::map<std::string, std::string>> linesOfFolder;
        const auto now = std::chrono::system_clock::now();
        for (std::size_t i = 0; i < complete.size() && i < job.names.size(); ++i) {
            if (complete[i]) continue;
            const std::filesystem::path file = pathFromUtf8(job.names[i]);
            std::error_code error;
            if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::regular) continue;
            if (ledger_.reachedThroughLink(ledger_.storedPathOf(job.names[i]))) continue;
            const auto folder = linesOfFolder.try_emplace(file.parent_path(), readSha256Sums(file.parent_path())).first;
            const auto line = folder->second.find(utf8FromPath(file.filename()));
            const auto bytes = bytesOfListedSize(job.names[i], job.infos[i]->size);
            const std::optional<std::string> hash =
                bytes && line != folder->second.end() ? sha256OfFile(file) : std::nullopt;
            if (hash && *hash == line->second) {
                complete[i] = true;
                if (options_.dryRun) continue;
                LedgerEntry proven{recordings[i], job.names[i], LedgerOutcome::Done, *bytes, "", "", {}, *hash, "", ""};
                ledger_.record(proven);
                continue;
            }
            if (options_.dryRun) continue;
            // Not proved: the fetch will need the name, and this file may be someone's only copy.
            const std::filesystem::path aside = file.parent_path() /
                pathFromUtf8(utf8FromPath(file.filename()) + ".unverified-" + compactUtcStamp(now));
            std::filesystem::rename(file, aside, error);
            if (error) addProblem("Cannot keep " + job.names[i] + " aside as " + utf8FromPath(aside) + ": " + error.message());
            else addProblem(job.names[i] + " is not proved by its SHA256SUMS line: kept as " + utf8FromPath(aside.filename()) +
                            ", fetched again");
        }
    }

    // --- download
    void startDownload(Dvr& dvr) {
        DownloadSession& session = driver_.session();
        const TaskStartRequest start{{dvr.target.address, dvr.target.port}, channelText_, outputDirectory_};
        session.setCurrentJob(dvr.job);
        dvr.key = startDownloadTask(session, dvr.job, start);
        dvr.row = driver_.taskList().rows().back();
        driver_.track(dvr.key);
        dvr.stage = SyncDvrStage::Downloading;
    }

    /// DVRs whose task has settled (or whose start failed) are done.
    void settleDownloads() {
        for (Dvr& dvr : dvrs_) {
            if (dvr.stage != SyncDvrStage::Downloading || !driver_.settled(dvr.key)) continue;
            const auto progress = driver_.session().progress(dvr.key);
            const bool loginFailed = progress && progress->phase == TaskPhase::ConnectFailed;
            // A finished DVR's counts come from its last snapshot: taken now, so the progress
            // line that says "finished" gives the real counts, not none.
            if (auto snapshot = driver_.session().snapshot(dvr.key)) dvr.final = std::move(*snapshot);
            finish(dvr, loginFailed ? SyncDvrStage::LoginFailed : SyncDvrStage::Finished);
        }
    }

    void finish(Dvr& dvr, SyncDvrStage stage) {
        if (dvr.stage == SyncDvrStage::Querying || dvr.stage == SyncDvrStage::Downloading) --active_;
        dvr.stage = stage;
    }

    // --- progress
    std::vector<SyncDvrProgress> progress() {
        std::vector<SyncDvrProgress> all;
        all.reserve(dvrs_.size());
        for (Dvr& dvr : dvrs_) all.push_back(progressOf(dvr));
        return all;
    }

    /// From the task's typed counters: no copy of its file list, one stat of the file in
    /// transfer.
    SyncDvrProgress progressOf(Dvr& dvr) {
        SyncDvrProgress progress;
        progress.target = dvr.target;
        progress.stage = dvr.stage;
        if (!dvr.job) return progress;
        progress.listed = dvr.job->count;
        progress.skipped = dvr.skippedAsComplete;
        progress.toFetch = static_cast<int>(dvr.taskFiles.size());
        progress.kbToFetch = dvr.kbToFetch;
        std::optional<TaskProgress> task;
        if (dvr.final) task = *dvr.final;
        if (dvr.stage == SyncDvrStage::Downloading && dvr.key != 0) task = driver_.session().progress(dvr.key);
        if (!task) return progress;
        progress.fetched = task->done;
        progress.failed = task->failed;
        progress.skipped += task->skipped;
        progress.kbFetched = task->kbDone;
        if (dvr.stage == SyncDvrStage::Downloading) {
            std::int64_t bytes = static_cast<std::int64_t>(task->bytesEnded);
            if (task->currentFile >= 0)
                bytes += bytesBeingWritten(dvr.job->names.at(static_cast<std::size_t>(task->currentFile)));
            dvr.rate.note(TransferRate::Clock::now(), bytes);
            progress.bytesPerSecond = dvr.rate.bytesPerSecond();
            progress.remainingSeconds = task->remainingSeconds;
        }
        return progress;
    }

    // --- tidy
    /// After the downloads, with this run's claims released: each DVR folder's leftovers go, and
    /// its SHA256SUMS is mended to what the ledger vouches for.
    void tidyHostFolders() {
        std::set<std::filesystem::path> folders;
        for (const Dvr& dvr : dvrs_)
            if (dvr.job)
                for (const std::string& name : dvr.job->names) folders.insert(pathFromUtf8(name).parent_path());
        const auto staleAfter = options_.claimTiming.staleAfter;
        const auto claimHeld = [staleAfter](const LedgerEntry& row) { return claimStillHeld(row, staleAfter); };
        for (const std::filesystem::path& folder : folders) {
            try {
                outcome_.report.leftoversRemoved += removeLeftovers(ledger_, folder, runStarted_, claimHeld);
                outcome_.report.linesMended += mendSha256SumsLines(ledger_, folder);
            } catch (const std::exception& error) {
                addProblem(error.what());
            }
        }
    }

    // --- report
    void report() {
        reportHosts();
        if (interruptedFiles_ > 0)
            addProblem("interrupted: the run was stopped before " + std::to_string(interruptedFiles_) + " file" +
                       (interruptedFiles_ == 1 ? "" : "s") + " ended; the next run fetches them");
        else if (outcome_.stopped)
            addProblem("interrupted: the run was stopped before it had finished");
    }

    void reportHosts() {
        for (const Dvr& dvr : dvrs_) {
            SyncHostReport host;
            host.host = dvr.target.address;
            host.port = dvr.target.port;
            host.loginOk = dvr.stage != SyncDvrStage::LoginFailed;
            host.loginError = dvr.loginError;
            host.reason = dvr.loginReason;
            if (dvr.stage == SyncDvrStage::LoginFailed) outcome_.loginFailed = true;
            if (dvr.queryBroke) outcome_.fileFailed = true;
            host.failedChannels = dvr.failedChannels;
            host.truncatedChannels = dvr.truncatedChannels;
            // A listing that failed or stopped early leaves recordings out: not a complete backup.
            if (!dvr.failedChannels.empty() || !dvr.truncatedChannels.empty()) outcome_.fileFailed = true;
            if (dvr.job) reportFiles(dvr, host);
            outcome_.report.hosts.push_back(std::move(host));
        }
    }

    void reportFiles(const Dvr& dvr, SyncHostReport& host) {
        host.files = dvr.job->count;
        std::vector<RecordingIdentity> recordings;  // of the job's files, once one is left to another run
        std::size_t taskFile = 0;
        for (std::size_t i = 0; i < dvr.job->infos.size(); ++i) {
            SyncFileReport file;
            file.host = dvr.target.address;
            file.port = dvr.target.port;
            file.channel = i < dvr.job->channels.size() ? dvr.job->channels[i] : 0;
            file.start = formatTimeText(dvr.job->infos[i]->start);
            file.end = formatTimeText(dvr.job->infos[i]->end);
            file.sizeKb = dvr.job->infos[i]->size;
            file.path = finalPathOf(dvr.job->names[i]);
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
                    if (status->reason == FailureReason::InProgressElsewhere) {
                        if (recordings.empty()) recordings = recordingIdentities(*dvr.job, dvr.target);
                        leftToAnotherRun(file, recordings.at(i));
                    }
                } else if (status && isUnconfirmed(status->reason)) {
                    // Kept and hashed, never called done: nothing the DVR stated proves its size.
                    file.state = SyncFileState::Unconfirmed;
                    file.reason = std::string(failureReasonWord(status->reason));
                    ++host.unconfirmed;
                    outcome_.fileUnconfirmed = true;
                } else {
                    file.state = SyncFileState::Failed;
                    file.reason = status ? std::string(failureReasonWord(status->reason)) : std::string();
                    // A file the stop caught before it ended (or before it began) failed for that.
                    if (outcome_.stopped && (!status || status->outcome == FileOutcome::Pending || file.reason.empty())) {
                        file.reason = kInterruptedReason;
                        ++interruptedFiles_;
                    }
                    ++host.failed;
                    outcome_.fileFailed = true;
                }
            }
            outcome_.report.files.push_back(std::move(file));
        }
    }

    /// Another run's claim kept `file` out of this backup: the run does not end as complete,
    /// and the report says whose claim it was and since when.
    void leftToAnotherRun(const SyncFileReport& file, const RecordingIdentity& recording) {
        outcome_.fileFailed = true;
        std::string claim = "another run's claim";
        try {
            if (const auto held = ledger_.find(recording); held && held->outcome == LedgerOutcome::InProgress)
                claim = claimText(*held);
        } catch (const LedgerError& error) {
            claim += " (" + std::string(error.what()) + ")";
        }
        addProblem(file.host + ":" + std::to_string(file.port) + " channel " + std::to_string(file.channel) + " " +
                   file.start + " to " + file.end + " (" + file.path + "): in progress elsewhere, " + claim +
                   "; not in this backup");
    }

    void addProblem(std::string text) {
        std::lock_guard lock(problemsMutex_);
        outcome_.problems.push_back(std::move(text));
    }

    DvrSdk& sdk_;
    Ledger& ledger_;
    const SyncOptions& options_;
    std::mutex problemsMutex_;  // problems come from the session's workers too
    std::mutex growthMutex_;    // guards the two maps below: query threads and workers use them
    std::map<std::string, std::string> earlierCopyAt_;  // save path -> finished earlier copy's file
    std::map<std::string, std::string> grownInto_;      // save path -> the earlier file it replaced
    SyncOutcome outcome_;
    ClaimKeeper claims_;  // before driver_: the session's workers claim through it until it is gone
    HeadlessDriver driver_;
    LedgerPaths ledgerPaths_;
    const std::string outputDirectory_;
    const std::string channelText_;
    std::vector<Dvr> dvrs_;
    int active_ = 0;  // DVRs querying or downloading
    int queriesRunning_ = 0;
    int interruptedFiles_ = 0;  // failed because the stop caught them (report)
    std::size_t nextDvr_ = 0;
    bool stopping_ = false;
    const std::chrono::system_clock::time_point runStarted_ = std::chrono::system_clock::now();
    MessageLoop::Clock::time_point giveUpQueriesAt_ = MessageLoop::Clock::time_point::max();
};

}  // namespace

SyncRun::SyncRun(DvrSdk& sdk, Ledger& ledger, SyncOptions options)
    : sdk_(sdk), ledger_(ledger), options_(std::move(options)) {
    options_.jobs = std::max(1, options_.jobs);
}

SyncOutcome SyncRun::run(const std::function<bool()>& stopRequested,
                         const std::function<void(const std::vector<SyncDvrProgress>&)>& onProgress,
                         std::chrono::milliseconds progressInterval) {
    SyncSteps steps(sdk_, ledger_, options_);
    return steps.run(stopRequested, onProgress, progressInterval);
}

}  // namespace dvr
