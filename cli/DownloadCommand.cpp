// dvrfetch-cli download: for each host, the new-task dialog's query and start without the
// dialog, then the same engine as the desktop program runs the tasks side by side. This
// command's own loop stands in for the main window: it receives the start and log-out
// messages, ticks the progress monitor every 3 seconds and redraws the tasks' lines.
//
// Unlike the dialog it checks its arguments before any network traffic (the port strictly, as
// the task start reads it, so a bad port never leaves a task hanging at "正在连接"), logs in to
// each DVR with that DVR's own account, says which channels' listings failed, and gives every
// --host a row, also one that could not be logged in to or had nothing to download.

#include <algorithm>
#include <atomic>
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
#include <vector>

#include "cli/Commands.h"
#include "cli/LoginFailure.h"
#include "cli/InterruptGuard.h"
#include "engine/LoopOwningThread.h"
#include "engine/PlainTaskList.h"
#include "query/FileSelection.h"
#include "cli/QueryOptions.h"
#include "cli/TerminalLines.h"
#include "query/RecordQuery.h"
#include "query/SavePaths.h"
#include "query/TaskCreation.h"
#if defined(DVRFETCH_WITH_SYNC)
#include "ledger/LedgerError.h"
#include "sync/FileEndLedger.h"
#include "sync/FileStartClaim.h"
#include "sync/LedgerPaths.h"
#endif
#include "text/IntegerText.h"

namespace dvr::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto kRedrawInterval = 250ms;
// How often the loop looks whether everything has settled (and whether Ctrl-C was pressed).
constexpr auto kSettleCheckInterval = 10ms;

struct DownloadOptions {
    std::vector<std::string> hosts;
    QueryOptions query;
    std::vector<std::string> only;  // file numbers, read strictly (an empty text is no number)
    TransferOptions transfer;
};

struct Task {
    TaskKey key = 0;  // 0: no task was started for this host (its row is the command's own)
    TaskRow* row = nullptr;
    bool startFailed = false;  // the port was no integer: stays "正在连接" for good
    int incomplete = 0;        // cut or stalled files among the failed, once settled
    std::vector<int> failedChannels, truncatedChannels;  // 1-based
    std::vector<FileStatus> notFetched;  // failed or skipped files, once settled
};

bool isSettled(DownloadSession& session, const Task& task) {
    if (task.startFailed || task.key == 0) return true;
    const auto snapshot = session.snapshot(task.key);
    return !snapshot || snapshot->settled();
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

    void draw(const std::vector<Task>& tasks) {
        if (out_.isTerminal()) {
            std::vector<std::string> lines;
            for (const Task& task : tasks) lines.push_back(progressLine(task));
            out_.redraw(lines);
        } else {
            for (const Task& task : tasks) {
                const TaskRow& row = *task.row;
                const std::string fingerprint = row.cellText(TaskCell::State) + '|' + row.cellText(TaskCell::Progress) +
                                                '|' + row.cellText(TaskCell::DoneCount) + '|' +
                                                row.cellText(TaskCell::FailedCount);
                std::string& last = printed_[task.key];
                if (last == fingerprint) continue;
                last = fingerprint;
                out_.print(progressLine(task));
            }
        }
        out_.flush();
    }

private:
    TerminalLines out_;
    std::map<TaskKey, std::string> printed_;
};

// Cells by the names the JSON output gives them.
constexpr std::pair<const char*, TaskCell> kJsonCells[] = {
    {"state", TaskCell::State},       {"host", TaskCell::Address},       {"port", TaskCell::Port},
    {"channel", TaskCell::Channel},   {"login", TaskCell::LoginState},   {"progress", TaskCell::Progress},
    {"files", TaskCell::FileCount},   {"done", TaskCell::DoneCount},     {"failed", TaskCell::FailedCount},
    {"rate", TaskCell::Rate},         {"remaining", TaskCell::RemainingTime}, {"size", TaskCell::TotalSize},
};

void printRows(const std::vector<Task>& tasks, bool json) {
    if (json) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const Task& task : tasks) {
            nlohmann::ordered_json row = nlohmann::ordered_json::object();
            for (const auto& [name, cell] : kJsonCells) row[name] = task.row->cellText(cell);
            row["incomplete"] = task.incomplete;
            row["failed_channels"] = task.failedChannels;
            row["truncated_channels"] = task.truncatedChannels;
            // Each file that did not arrive, with the reason's word and its figures.
            nlohmann::ordered_json files = nlohmann::ordered_json::array();
            for (const FileStatus& file : task.notFetched) {
                files.push_back({{"path", file.name},
                                 {"state", file.outcome == FileOutcome::Skipped ? "skipped" : "failed"},
                                 {"reason", failureReasonWord(file.reason)},
                                 {"detail", file.failureText()}});
            }
            row["not_fetched"] = std::move(files);
            rows.push_back(std::move(row));
        }
        std::cout << rows.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        return;
    }
    std::string header;
    for (const auto& [name, cell] : kJsonCells) {
        if (!header.empty()) header += '\t';
        header += kTaskCells[cellIndex(cell)].caption;
    }
    std::cout << header << '\n';
    for (const Task& task : tasks) {
        std::string line;
        bool first = true;
        for (const auto& [name, cell] : kJsonCells) {
            if (!first) line += '\t';
            first = false;
            line += task.row->cellText(cell);
        }
        std::cout << line << '\n';
    }
}

/// Also keeps each task's count of incomplete files for the rows printed at the end.
int exitCodeOf(DownloadSession& session, std::vector<Task>& tasks, bool queryLoginFailed) {
    bool loginFailed = queryLoginFailed;
    bool fileFailed = false;
    for (Task& task : tasks) {
        if (task.startFailed) return kExitUsage;
        // A listing that failed or stopped early leaves recordings out: not a complete download.
        if (!task.failedChannels.empty() || !task.truncatedChannels.empty()) fileFailed = true;
        if (task.key == 0) continue;
        const auto snapshot = session.snapshot(task.key);
        if (!snapshot) continue;
        task.incomplete = snapshot->incomplete;
        task.notFetched.clear();
        for (const FileStatus& file : snapshot->files)
            if (file.outcome == FileOutcome::Failed || file.outcome == FileOutcome::Skipped) task.notFetched.push_back(file);
        if (snapshot->phase == TaskPhase::ConnectFailed) loginFailed = true;
        if (snapshot->failed > 0) fileFailed = true;
    }
    if (loginFailed) return kExitLoginFailed;
    return fileFailed ? kExitFailure : kExitOk;
}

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
TaskRow& hostRow(std::vector<std::unique_ptr<PlainTaskRow>>& rows, const std::string& host,
                 const DownloadOptions& options, const std::string& channel, std::string_view state,
                 const std::string& login, const std::string& files) {
    rows.push_back(std::make_unique<PlainTaskRow>());
    TaskRow& row = *rows.back();
    row.setCellText(TaskCell::State, std::string(state));
    row.setCellText(TaskCell::Address, host);
    row.setCellText(TaskCell::Port, options.query.port);
    row.setCellText(TaskCell::Channel, channel);
    row.setCellText(TaskCell::LoginState, login);
    row.setCellText(TaskCell::FileCount, files);
    return row;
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
    try {
        strictToInt(options.query.port);
    } catch (const ConversionError& error) {
        std::cerr << error.what() << '\n';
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
    const auto reportProblem = [&problemsMutex](const std::string& problem) {
        std::lock_guard lock(problemsMutex);
        std::cerr << problem << '\n';
    };
    auto ledgers = std::make_shared<FolderLedgers>();
    FileEndLedger fileEndLedger(reportProblem, ledgers);
    FileStartClaim fileStartClaim(reportProblem, ledgers);
    std::unique_ptr<LedgerPaths> ledgerPaths;  // once the output folder's ledger is open
#endif
    DvrSdk& sdk = context.sdk();
    InterruptGuard interruptGuard;
    PlainTaskList list;
    MessageLoop loop;
    LoopOwningThread owner(loop, sdk, list);
    DownloadSession& session = owner.session();
    session.setTransferPolicy(options.transfer.over(context.transferPolicy()));
    // Each task logs in with its DVR's own account; the lookup runs on this (the loop's) thread.
    session.setAccountLookup(
        [&context](const std::string& address, std::uint16_t port) { return context.accountFor(address, port); });
#if defined(DVRFETCH_WITH_SYNC)
    session.setFileEndListener([&fileEndLedger](const FileEndEvent& event) { fileEndLedger.record(event); });
    // --min-free: the disk floor is asked before the ledger claim.
    const std::unique_ptr<DiskFloorCheck> diskFloor = diskFloorCheckOf(options.transfer);
    session.setFileStartCheck([&fileStartClaim, &diskFloor](const FileRecording& file) {
        if (diskFloor)
            if (const FailureReason refusal = diskFloor->check(file); refusal != FailureReason::None) return refusal;
        return fileStartClaim.check(file);
    });
#endif
    std::vector<std::unique_ptr<PlainTaskRow>> hostRows;
    RecordQuery recordQuery;
    std::vector<Task> tasks;
    owner.onStartError = [&](TaskKey key, const std::exception& error) {
        for (Task& task : tasks)
            if (task.key == key) task.startFailed = true;
        std::cerr << error.what() << '\n';
    };

    bool queryLoginFailed = false;
    for (const std::string& host : options.hosts) {
        if (InterruptGuard::interrupted()) break;
        const QueryRequest request = queryRequest(options.query, host);
        // The channel cell shows the dialog's choice text: "全" or the channel number.
        const std::string channelText = request.channelChoice == 0 ? "全" : options.query.channel;
        const QueryResult result = recordQuery.run(sdk, context.accountFor(host, toIntOr(request.portText, kDefaultPort)), request);
        if (result.outcome == QueryOutcome::LoginFailed) {
            std::cerr << host << ": " << loginFailureText(result.loginError) << '\n';
            queryLoginFailed = true;
            Task failed;
            failed.row = &hostRow(hostRows, host, options, channelText, TaskState::ConnectFailed, "失败", "");
            tasks.push_back(failed);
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
            Task empty;
            empty.row = &hostRow(hostRows, host, options, channelText, "", "成功", "0");
            empty.failedChannels = result.failedChannels;
            empty.truncatedChannels = result.truncatedChannels;
            tasks.push_back(empty);
            continue;
        }
#if defined(DVRFETCH_WITH_SYNC)
        try {
            if (!ledgerPaths) ledgerPaths = std::make_unique<LedgerPaths>(ledgers->ledgerOf(options.query.out));
            ledgerPaths->apply(*result.job, SyncTarget{host, toIntOr(request.portText, kDefaultPort)});
        } catch (const LedgerError& error) {
            reportProblem(error.what());
        }
#endif
        if (!selectOnly(*result.job, *only, host)) {
            context.exitCode = kExitUsage;
            return;
        }
        const TaskStartRequest start{host, options.query.port, channelText, request.outputDirectory};
        Task task;
        task.failedChannels = result.failedChannels;
        task.truncatedChannels = result.truncatedChannels;
        session.CurrentJob = result.job;
        task.key = startDownloadTask(session, result.job, start);
        task.row = list.rows().back();
        tasks.push_back(task);
        if (InterruptGuard::interrupted()) break;
    }
    owner.startMonitor();
    ProgressView view(options.query.json ? stderr : stdout);
    const auto allSettled = [&] {
        return owner.pendingWork() == 0 &&
               std::all_of(tasks.begin(), tasks.end(), [&](const Task& task) { return isSettled(session, task); });
    };
    auto nextRedraw = MessageLoop::Clock::now();
    while (!allSettled() && !InterruptGuard::interrupted()) {
        loop.runUntil(MessageLoop::Clock::now() + kSettleCheckInterval);
        if (const auto now = MessageLoop::Clock::now(); now >= nextRedraw) {
            view.draw(tasks);
            nextRedraw = now + kRedrawInterval;
        }
    }

    // After Ctrl-C this stops every download and logs every session out, keeping the files
    // written so far; after a normal end there is nothing left to stop.
    std::vector<TaskKey> keys;
    for (const Task& task : tasks)
        if (task.key != 0) keys.push_back(task.key);
    // Decided before the shutdown, which lets go of the tasks.
    const int settledExitCode = exitCodeOf(session, tasks, queryLoginFailed);
    owner.shutdown(keys);
    // Every file's end is in the ledger (and no claim of ours is left) before the program ends.
    session.waitForWorkers();
    view.draw(tasks);
#if defined(DVRFETCH_WITH_SYNC)
    if (diskFloor)
        for (const std::string& stop : diskFloor->stops()) std::cerr << stop << '\n';  // --min-free
#endif
    printRows(tasks, options.query.json);
    context.exitCode = InterruptGuard::interrupted() ? InterruptGuard::exitCode() : settledExitCode;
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
