// dvrfetch-cli download: for each host, the new-task dialog's query and start without the
// dialog, then the same engine as the desktop program runs the tasks side by side. The headless
// driver stands in for the main window (the posted starts and log-outs, the progress monitor);
// this command redraws the tasks' lines and prints their rows at the end.
//
// Like the dialog it refuses a port that is not 1 to 65535, and it does so for every --host
// before any network traffic; it logs in to
// each DVR with that DVR's own account, says which channels' listings failed, and gives every
// --host a row, also one that could not be logged in to or had nothing to download.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/Commands.h"
#include "query/LoginFailure.h"
#include "cli/InterruptGuard.h"
#include "engine/HeadlessDriver.h"
#include "query/FileSelection.h"
#include "cli/QueryOptions.h"
#include "cli/TerminalLines.h"
#include "query/RecordQuery.h"
#include "query/SavePaths.h"
#include "query/TaskCreation.h"
#if defined(DVRFETCH_WITH_SYNC)
#include "ledger/LedgerError.h"
#include "sync/FileEndLedger.h"
#include "sync/ClaimingProcess.h"
#include "sync/DamagedLedger.h"
#include "sync/FileStartClaim.h"
#include "sync/LedgerPaths.h"
#endif
#include "text/IntegerText.h"

namespace dvr::cli {

namespace {


struct DownloadOptions {
    std::vector<std::string> hosts;
    QueryOptions query;
    std::vector<std::string> only;  // file numbers, read strictly (an empty text is no number)
    TransferOptions transfer;
};

struct Task {
    TaskKey key = 0;  // 0: no task was started for this host (its row is the command's own)
    TaskRow* row = nullptr;
    std::uint16_t port = 0;
    int channelChoice = 0;   // 0: all channels
    std::int32_t sizeKb = 0;  // of the files the task downloads
    TaskProgress hostOnly;  // the progress shown for a host without a task
    std::vector<int> failedChannels, truncatedChannels;  // 1-based
    std::shared_ptr<FileInfo> job;  // the task's job, once it has one
    std::string host;
};

/// The task's typed state: live while it runs, its last snapshot once the run is over.
struct TaskOutcome {
    TaskProgress progress;
    std::int32_t sizeKb = 0;
    int incomplete = 0;                  // cut, stalled or lost mid-transfer among the failed
    std::vector<FileStatus> notFetched;  // failed or skipped files
};

TaskOutcome outcomeOf(HeadlessDriver& driver, const Task& task) {
    TaskOutcome outcome;
    outcome.progress = task.hostOnly;
    outcome.sizeKb = task.sizeKb;
    if (task.key == 0) return outcome;
    if (const TaskSnapshot* last = driver.finalSnapshot(task.key)) {
        outcome.progress = *last;
        outcome.incomplete = last->incomplete;
        for (const FileStatus& file : last->files)
            if (file.outcome == FileOutcome::Failed || file.outcome == FileOutcome::Skipped) outcome.notFetched.push_back(file);
    } else if (const auto now = driver.session().progress(task.key)) {
        outcome.progress = *now;
    }
    return outcome;
}

std::string progressLine(const Task& task) {
    const TaskRow& row = *task.row;
    std::ostringstream line;
    line << row.cellText(TaskCell::Address) << ':' << row.cellText(TaskCell::Port) << "  "
         << row.cellText(TaskCell::State);
    const std::string progress = row.cellText(TaskCell::Progress);
    if (!progress.empty()) {
        line << "  " << progress << "  done " << row.cellText(TaskCell::DoneCount) << ", failed "
             << row.cellText(TaskCell::FailedCount) << " of " << row.cellText(TaskCell::FileCount);
    }
    for (const TaskCell cell : {TaskCell::Rate, TaskCell::RemainingTime}) {
        const std::string text = row.cellText(cell);
        if (!text.empty()) line << "  " << text;
    }
    return line.str();
}

/// The tasks' lines: redrawn in place on a terminal, else a plain line whenever a task's state,
/// progress or counts change (rate and remaining time alone would flood a log).
class ProgressView {
public:
    explicit ProgressView(std::FILE* stream) : out_(stream) {}

    void draw(HeadlessDriver& driver, const std::vector<Task>& tasks) {
        if (out_.isTerminal()) {
            std::vector<std::string> lines;
            for (const Task& task : tasks) lines.push_back(progressLine(task));
            out_.redraw(lines);
        } else {
            for (const Task& task : tasks) {
                TaskProgress shown = outcomeOf(driver, task).progress;
                shown.rateKbps.reset();
                shown.remainingSeconds.reset();
                auto [last, first] = printed_.try_emplace(task.row, shown);
                if (!first && last->second == shown) continue;
                last->second = shown;
                out_.print(progressLine(task));
            }
        }
        out_.flush();
    }

private:
    TerminalLines out_;
    std::map<const TaskRow*, TaskProgress> printed_;
};

// The columns of the plain output: the task list's cells, as the desktop shows them.
constexpr TaskCell kShownCells[] = {
    TaskCell::State,    TaskCell::Address,   TaskCell::Port,          TaskCell::Channel,
    TaskCell::LoginState, TaskCell::Progress, TaskCell::FileCount,    TaskCell::DoneCount,
    TaskCell::FailedCount, TaskCell::Rate,    TaskCell::RemainingTime, TaskCell::TotalSize,
};

template <typename Value>
nlohmann::ordered_json orNull(const std::optional<Value>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

/// A task's row as JSON: numbers as numbers, states and logins in the words of sync's report.
nlohmann::ordered_json jsonRow(const Task& task, const TaskOutcome& outcome) {
    const TaskProgress& progress = outcome.progress;
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["state"] = taskPhaseWord(progress.phase);
    row["host"] = task.row->cellText(TaskCell::Address);
    row["port"] = task.port;
    row["channel"] = task.channelChoice;
    row["login"] = progress.loggedIn ? nlohmann::ordered_json(*progress.loggedIn ? "ok" : "failed") : nullptr;
    row["progress"] = orNull(progress.percent);
    row["files"] = progress.fileCount;
    row["done"] = progress.done;
    row["failed"] = progress.failed;
    row["rate_kbps"] = orNull(progress.rateKbps);
    row["remaining_seconds"] = orNull(progress.remainingSeconds);
    row["size_kb"] = outcome.sizeKb;
    row["incomplete"] = outcome.incomplete;
    row["failed_channels"] = task.failedChannels;
    row["truncated_channels"] = task.truncatedChannels;
    // Each file that did not arrive, with the reason's word and its figures.
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const FileStatus& file : outcome.notFetched) {
        const char* state = file.outcome == FileOutcome::Skipped ? "skipped"
                            : isUnconfirmed(file.reason)          ? "unconfirmed"
                                                                  : "failed";
        files.push_back({{"path", file.name},
                         {"state", state},
                         {"reason", failureReasonWord(file.reason)},
                         {"detail", file.failureText()}});
    }
    row["not_fetched"] = std::move(files);
    return row;
}

void printRows(const std::vector<Task>& tasks, const std::vector<TaskOutcome>& outcomes, bool json) {
    if (json) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < tasks.size(); ++i) rows.push_back(jsonRow(tasks[i], outcomes[i]));
        std::cout << rows.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        return;
    }
    std::string header;
    for (const TaskCell cell : kShownCells) {
        if (!header.empty()) header += '\t';
        header += kTaskCells[cellIndex(cell)].caption;
    }
    std::cout << header << '\n';
    for (const Task& task : tasks) {
        std::string line;
        for (const TaskCell cell : kShownCells) {
            if (cell != kShownCells[0]) line += '\t';
            line += task.row->cellText(cell);
        }
        std::cout << line << '\n';
    }
    // Each file that did not arrive and why, as --json gives them: the table's counts say how
    // many, a person reading the log needs which (a file left to another run's claim has its own
    // line, naming the claim).
    for (const TaskOutcome& outcome : outcomes)
        for (const FileStatus& file : outcome.notFetched) {
            if (file.outcome == FileOutcome::Skipped && file.reason == FailureReason::InProgressElsewhere) continue;
            const char* state = file.outcome == FileOutcome::Skipped ? "skipped"
                                : isUnconfirmed(file.reason)          ? "unconfirmed"
                                                                      : "failed";
            std::cout << state << ": " << file.name << " (" << file.failureText() << ")\n";
        }
}

int exitCodeOf(const std::vector<Task>& tasks, const std::vector<TaskOutcome>& outcomes, const HeadlessDriver& driver,
               bool queryLoginFailed) {
    bool loginFailed = queryLoginFailed;
    bool fileFailed = false;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (tasks[i].key != 0 && driver.startFailed(tasks[i].key)) return kExitUsage;
        // A listing that failed or stopped early leaves recordings out: not a complete download.
        if (!tasks[i].failedChannels.empty() || !tasks[i].truncatedChannels.empty()) fileFailed = true;
        if (tasks[i].key == 0) continue;
        if (outcomes[i].progress.phase == TaskPhase::ConnectFailed) loginFailed = true;
        if (outcomes[i].progress.failed > 0) fileFailed = true;
        // A file kept unconfirmed is not known to be whole.
        for (const FileStatus& file : outcomes[i].notFetched)
            if (isUnconfirmed(file.reason)) fileFailed = true;
        // A file left to another run's claim did not arrive here either.
        for (const FileStatus& file : outcomes[i].notFetched)
            if (file.outcome == FileOutcome::Skipped && file.reason == FailureReason::InProgressElsewhere) fileFailed = true;
    }
    if (loginFailed) return kExitLoginFailed;
    return fileFailed ? kExitFailure : kExitOk;
}

#if defined(DVRFETCH_WITH_SYNC)
/// One line on standard error for each file left to another run's claim: whose and since when.
void sayWhoHoldsTheSkippedFiles(FolderLedgers& ledgers, const std::string& outputFolder,
                                const std::vector<TaskOutcome>& outcomes) {
    for (const TaskOutcome& outcome : outcomes) {
        for (const FileStatus& file : outcome.notFetched) {
            if (file.outcome != FileOutcome::Skipped || file.reason != FailureReason::InProgressElsewhere) continue;
            std::string claim = "another run's claim";
            try {
                Ledger& ledger = ledgers.ledgerOf(outputFolder);
                for (const LedgerEntry& held : ledger.entriesAt(ledger.storedPathOf(file.name)))
                    if (held.outcome == LedgerOutcome::InProgress) claim = claimText(held);
            } catch (const std::exception& error) {
                claim += " (" + std::string(error.what()) + ")";
            }
            std::cerr << file.name << ": in progress elsewhere, " << claim << "; not downloaded\n";
        }
    }
}
#endif

#if defined(DVRFETCH_WITH_SYNC)
/// A file the engine kept unconfirmed that the ledger then recorded done (this fetch brought the
/// same bytes as the one before) arrived after all: it counts as downloaded, in the row too.
void countConfirmedFiles(FolderLedgers& ledgers, const std::string& outputFolder, const std::vector<Task>& tasks,
                         std::vector<TaskOutcome>& outcomes) {
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const Task& task = tasks[i];
        TaskOutcome& outcome = outcomes[i];
        if (!task.job) continue;
        const auto unconfirmed = [](const FileStatus& file) { return isUnconfirmed(file.reason); };
        if (std::none_of(outcome.notFetched.begin(), outcome.notFetched.end(), unconfirmed)) continue;
        try {
            const Ledger& ledger = ledgers.ledgerOf(outputFolder);
            const std::vector<RecordingIdentity> recordings = recordingIdentities(*task.job, SyncTarget{task.host, task.port});
            std::map<std::string, const RecordingIdentity*> recordingOfPath;
            for (std::size_t file = 0; file < recordings.size(); ++file)
                recordingOfPath[task.job->names.at(file)] = &recordings[file];
            std::erase_if(outcome.notFetched, [&](const FileStatus& file) {
                const auto found = recordingOfPath.find(file.name);
                if (!unconfirmed(file) || found == recordingOfPath.end()) return false;
                const auto row = ledger.find(*found->second);
                if (!row || row->outcome != LedgerOutcome::Done) return false;
                ++outcome.progress.done;
                --outcome.progress.failed;
                return true;
            });
        } catch (const std::exception& error) {
            std::cerr << error.what() << '\n';
            continue;
        }
        task.row->setCellText(TaskCell::DoneCount, std::to_string(outcome.progress.done));
        task.row->setCellText(TaskCell::FailedCount, std::to_string(outcome.progress.failed));
    }
}
#endif

/// Ticks the files named by --only and no others; false when a number is not in the job.
bool selectOnly(FileInfo& job, const std::set<int>& wanted, const std::string& host) {
    if (wanted.empty()) return true;
    deselectAllFiles(job);
    for (const int file : wanted) {
        if (file < 0 || file >= job.count) {
            std::cerr << host << ": no file number " << file << " (the query found " << job.count << ")\n";
            return false;
        }
        toggleFile(job, file, true, job.infos[static_cast<std::size_t>(file)]->size);
    }
    return true;
}

/// The --only numbers; nullopt (after saying why) when one is not an integer.
std::optional<std::set<int>> onlyNumbers(const std::vector<std::string>& texts) {
    std::set<int> numbers;
    for (const std::string& text : texts) {
        try {
            numbers.insert(strictToInt(text));
        } catch (const ConversionError& error) {
            std::cerr << "--only: " << error.what() << '\n';
            return std::nullopt;
        }
    }
    return numbers;
}

/// A row of this command's own for a host that got no task, shaped like a task's row.
Task hostTask(std::vector<std::unique_ptr<PlainTaskRow>>& rows, const std::string& host, const QueryRequest& request,
              const std::string& channel, TaskProgress shown) {
    rows.push_back(std::make_unique<PlainTaskRow>());
    TaskRow& row = *rows.back();
    row.setCellText(TaskCell::State, shown.phase == TaskPhase::ConnectFailed ? std::string(TaskState::ConnectFailed) : "");
    row.setCellText(TaskCell::Address, host);
    row.setCellText(TaskCell::Port, std::to_string(request.dvr.port));
    row.setCellText(TaskCell::Channel, channel);
    row.setCellText(TaskCell::LoginState, shown.loggedIn.value_or(false) ? "成功" : "失败");
    if (shown.loggedIn.value_or(false)) row.setCellText(TaskCell::FileCount, "0");
    Task task;
    task.row = &row;
    task.port = request.dvr.port;
    task.channelChoice = request.channelChoice;
    task.hostOnly = shown;
    return task;
}

void runDownload(const DownloadOptions& options, CliContext& context) {
    // Everything that can be wrong with the arguments is found before anything is loaded or
    // any DVR is contacted.
    if (const auto problem = usageProblem(options.query, options.hosts)) {
        std::cerr << *problem << '\n';
        context.exitCode = kExitUsage;
        return;
    }
    const auto only = onlyNumbers(options.only);
    if (!only) {
        context.exitCode = kExitUsage;
        return;
    }
    const auto dvrs = dvrAddresses(options.query, options.hosts);
    if (const auto* problem = std::get_if<std::string>(&dvrs)) {
        std::cerr << *problem << '\n';
        context.exitCode = kExitUsage;
        return;
    }
    // Before any DVR is contacted: a folder that cannot take the files fails every one of them.
    if (const auto problem = prepareOutputFolder(options.query.out)) {
        std::cerr << *problem << '\n';
        context.exitCode = kExitUsage;
        return;
    }

#if defined(DVRFETCH_WITH_SYNC)
    // The output folder's ledger: each file is claimed there before it is requested (another
    // run fetching it is left to it) and recorded when it ends; a file name the ledger gave
    // one recording is never given to another.
    std::mutex problemsMutex;
    bool ledgerTrouble = false;  // under problemsMutex: a file's claim or row that the ledger refused
    const auto reportProblem = [&problemsMutex, &ledgerTrouble](const std::string& problem) {
        std::lock_guard lock(problemsMutex);
        std::cerr << problem << '\n';
        ledgerTrouble = true;
    };
    auto ledgers = std::make_shared<FolderLedgers>();
    // Opened before any DVR is contacted, as sync does: a damaged ledger is moved aside and a
    // new one started; one that cannot be used at all stops the command here, so that no file
    // arrives unrecorded, unclaimed and without its SHA256SUMS line.
    std::optional<std::string> ledgerMovedAside;
    try {
        OpenedLedger opened = openLedgerMovingDamagedAside(options.query.out);
        ledgerMovedAside = std::move(opened.movedAside);
        if (ledgerMovedAside) std::cerr << *ledgerMovedAside << '\n';
        ledgers->adopt(options.query.out, std::move(opened.ledger));
    } catch (const LedgerError& error) {
        std::cerr << error.what() << '\n';
        context.exitCode = kExitUsage;
        return;
    }
    FileEndLedger fileEndLedger(reportProblem, ledgers);
    FileStartClaim fileStartClaim(reportProblem, ledgers);
    std::unique_ptr<LedgerPaths> ledgerPaths;  // once the output folder's ledger is open
#endif
    DvrSdk& sdk = context.sdk();
    InterruptGuard interruptGuard;
    HeadlessDriver driver(sdk);
    DownloadSession& session = driver.session();
    session.setTransferPolicy(options.transfer.over(context.transferPolicy()));
    // Each task logs in with its DVR's own account; the lookup runs on this (the loop's) thread.
    session.setAccountLookup(
        [&context](const std::string& address, std::uint16_t port) { return context.accountFor(address, port); });
#if defined(DVRFETCH_WITH_SYNC)
    session.setFileEndListener([&fileEndLedger](const std::vector<FileEndEvent>& events) { fileEndLedger.record(events); });
    // --min-free: the disk floor is asked before the ledger claim.
    const std::unique_ptr<DiskFloorCheck> diskFloor = diskFloorCheckOf(options.transfer);
    session.setFileStartCheck([&fileStartClaim, &diskFloor](const FileRecording& file) {
        if (diskFloor)
            if (const FailureReason refusal = diskFloor->check(file); refusal != FailureReason::None) return refusal;
        return fileStartClaim.check(file);
    });
#endif
    driver.onStartError = [](TaskKey, const std::exception& error) { std::cerr << error.what() << '\n'; };
    std::vector<std::unique_ptr<PlainTaskRow>> hostRows;
    RecordQuery recordQuery;
    std::vector<Task> tasks;

    bool queryLoginFailed = false;
    for (const DvrAddress& dvr : std::get<std::vector<DvrAddress>>(dvrs)) {
        if (InterruptGuard::interrupted()) break;
        const std::string& host = dvr.host;
        const QueryRequest request = queryRequest(options.query, dvr);
        // The channel cell shows the dialog's choice text: "全" or the channel number.
        const std::string channelText = request.channelChoice == 0 ? "全" : options.query.channel;
        const QueryResult result = recordQuery.run(sdk, context.accountFor(host, dvr.port), request);
        if (result.outcome == QueryOutcome::LoginFailed) {
            std::cerr << host << ": " << loginFailureText(sdk.loginErrors(), result) << '\n';
            queryLoginFailed = true;
            TaskProgress unreachable;
            unreachable.phase = TaskPhase::ConnectFailed;
            unreachable.loggedIn = false;
            tasks.push_back(hostTask(hostRows, host, request, channelText, unreachable));
            continue;
        }
        if (result.outcome != QueryOutcome::Done) {
            std::cerr << kNoDirectoryMessage << '\n';
            context.exitCode = kExitUsage;
            return;
        }
        for (const std::string& line : incompleteChannelLines(host, result)) std::cerr << line << '\n';
        if (result.total == 0) {  // the dialog offers no start without files
            std::cerr << host << ": " << queryCountMessage(0) << '\n';
            TaskProgress nothingListed;
            nothingListed.phase = TaskPhase::Finished;
            nothingListed.loggedIn = true;
            Task empty = hostTask(hostRows, host, request, channelText, nothingListed);
            empty.failedChannels = result.failedChannels;
            empty.truncatedChannels = result.truncatedChannels;
            tasks.push_back(empty);
            continue;
        }
#if defined(DVRFETCH_WITH_SYNC)
        try {
            if (!ledgerPaths) ledgerPaths = std::make_unique<LedgerPaths>(ledgers->ledgerOf(options.query.out));
            ledgerPaths->apply(*result.job, SyncTarget{host, dvr.port});
        } catch (const LedgerError& error) {
            reportProblem(error.what());
        }
#endif
        if (!selectOnly(*result.job, *only, host)) {
            context.exitCode = kExitUsage;
            return;
        }
        const TaskStartRequest start{dvr, channelText, request.outputDirectory};
        Task task;
        task.port = dvr.port;
        task.channelChoice = request.channelChoice;
        task.sizeKb = result.job->selectedSize;
        task.failedChannels = result.failedChannels;
        task.truncatedChannels = result.truncatedChannels;
        task.job = result.job;
        task.host = host;
        session.setCurrentJob(result.job);
        task.key = startDownloadTask(session, result.job, start);
        task.row = driver.taskList().rows().back();
        driver.track(task.key);
        tasks.push_back(task);
        if (InterruptGuard::interrupted()) break;
    }

    ProgressView view(options.query.json ? stderr : stdout);
    HeadlessDriver::Steps steps;
    steps.stopRequested = [] { return InterruptGuard::interrupted(); };
    steps.progress = [&] { view.draw(driver, tasks); };
    // After Ctrl-C the shutdown stops every download and logs every session out, keeping the
    // files written so far; after a normal end there is nothing left to stop. Every file's end
    // is in the ledger (and no claim of ours is left) before the program ends.
    driver.run(steps);
    driver.shutdown();
    if (const std::string leftBehind = driver.callsLeftBehindText(); !leftBehind.empty()) std::cerr << leftBehind << '\n';
    std::vector<TaskOutcome> outcomes;
    for (const Task& task : tasks) outcomes.push_back(outcomeOf(driver, task));
    view.draw(driver, tasks);
#if defined(DVRFETCH_WITH_SYNC)
    if (diskFloor)
        for (const std::string& stop : diskFloor->stops()) std::cerr << stop << '\n';  // --min-free
    sayWhoHoldsTheSkippedFiles(*ledgers, options.query.out, outcomes);
    countConfirmedFiles(*ledgers, options.query.out, tasks, outcomes);
#endif
    printRows(tasks, outcomes, options.query.json);
    context.exitCode =
        InterruptGuard::interrupted() ? InterruptGuard::exitCode() : exitCodeOf(tasks, outcomes, driver, queryLoginFailed);
#if defined(DVRFETCH_WITH_SYNC)
    // A ledger started afresh, or files whose rows it refused: the downloads are there, but the
    // next run knows less than it should, so someone should look.
    std::lock_guard lock(problemsMutex);
    if (context.exitCode == kExitOk && (ledgerMovedAside || ledgerTrouble)) context.exitCode = kExitFailure;
#endif
}

}  // namespace

void addDownloadCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<DownloadOptions>();
    CLI::App* command = app.add_subcommand("download", "Query one or more DVRs and download their recordings");
    command->add_option("--host", options->hosts, "DVR address (repeat for several DVRs, downloaded side by side)")
        ->required();
    addQueryOptions(*command, options->query, true, "Output folder (each host's folder is created inside it)",
                    "Print the tasks' rows as JSON at the end");
    command->add_option("--only", options->only,
                        "Download only these file numbers (as `query` prints them), e.g. 0,2")
        ->delimiter(',');
    addTransferOptions(*command, options->transfer);
    command->callback([options, &context] { runDownload(*options, context); });
}

}  // namespace dvr::cli
