// dvrfetch-cli sync: the unattended nightly pull from many DVRs into one output folder. The
// plan (DVRs, time span), the lock, the ledger, the scheduling and the report live in sync/;
// this file turns the command line into them, shows progress and picks the exit code.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/InterfaceLanguage.h"
#include "cli/InterruptGuard.h"
#include "query/LoginFailure.h"
#include "cli/QueryOptions.h"
#include "cli/TerminalLines.h"
#include "engine/DownloadTask.h"
#include "hosts/HostFile.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerError.h"
#include "query/RecordQuery.h"
#include "query/SavePaths.h"
#include "sync/DamagedLedger.h"
#include "sync/DryRunLedger.h"
#include "sync/OutputFolderLock.h"
#include "sync/Retention.h"
#include "sync/SyncPlan.h"
#include "sync/SyncReport.h"
#include "sync/SyncReportPage.h"
#include "sync/SyncRun.h"
#include "text/DvrAddress.h"
#include "text/TimeText.h"
#include "text/Utf8Path.h"

namespace dvr::cli {

namespace {

struct SyncCommandOptions {
    std::vector<std::string> hosts;
    std::string hostsFile;
    std::string port = std::to_string(kDefaultPort);
    std::string channel = "all";
    std::string since;
    std::string from, to;
    std::string out;
    int jobs = 4;
    TransferOptions transfer;
    std::string report;
    bool json = false;
    bool dryRun = false;
    bool reportGiven = false;  // --report was given, even as an empty text
    std::string keep;          // retention after the downloads; empty: none
    std::string htmlReport;    // --html-report: the page to look at; empty: none (or the setting's)
};

std::filesystem::path utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string sizeText(std::int64_t kb) {
    char text[32];
    if (kb >= 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(kb) / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
    }
    return text;
}

std::string durationText(std::int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

const char* stageText(SyncDvrStage stage) {
    switch (stage) {
        case SyncDvrStage::Waiting: return "waiting";
        case SyncDvrStage::Querying: return "querying";
        case SyncDvrStage::Downloading: return "downloading";
        case SyncDvrStage::Finished: return "finished";
        case SyncDvrStage::LoginFailed: return "login failed";
    }
    return "";
}

std::string dvrLine(const SyncDvrProgress& dvr) {
    std::string line = dvr.target.address + ":" + std::to_string(dvr.target.port) + "  " + stageText(dvr.stage);
    if (dvr.stage == SyncDvrStage::Downloading || dvr.stage == SyncDvrStage::Finished) {
        line += "  " + std::to_string(dvr.fetched) + " of " + std::to_string(dvr.toFetch) + " files, " +
                std::to_string(dvr.failed) + " failed, " + std::to_string(dvr.skipped) + " skipped";
    }
    if (dvr.stage == SyncDvrStage::Downloading) {
        line += "  " + sizeText(dvr.kbFetched) + " of " + sizeText(dvr.kbToFetch);
        if (dvr.bytesPerSecond > 0) line += "  " + sizeText(dvr.bytesPerSecond / 1024) + "/s";
        if (dvr.remainingSeconds) line += "  " + formatRemainingTime(*dvr.remainingSeconds);
    }
    return line;
}

std::string totalLine(const std::vector<SyncDvrProgress>& dvrs) {
    int files = 0, fetched = 0, failed = 0, skipped = 0;
    std::int64_t kb = 0, kbFetched = 0, bytesPerSecond = 0;
    for (const SyncDvrProgress& dvr : dvrs) {
        files += dvr.toFetch;
        fetched += dvr.fetched;
        failed += dvr.failed;
        skipped += dvr.skipped;
        kb += dvr.kbToFetch;
        kbFetched += dvr.kbFetched;
        if (dvr.stage == SyncDvrStage::Downloading) bytesPerSecond += dvr.bytesPerSecond;
    }
    std::string line = "total  " + std::to_string(fetched) + " of " + std::to_string(files) + " files, " +
                       std::to_string(failed) + " failed, " + std::to_string(skipped) + " skipped  " +
                       sizeText(kbFetched) + " of " + sizeText(kb);
    if (bytesPerSecond > 0) {
        line += "  " + sizeText(bytesPerSecond / 1024) + "/s";
        line += "  " + durationText(std::max<std::int64_t>(0, kb - kbFetched) * 1024 / bytesPerSecond) + " left";
    }
    return line;
}

/// On a terminal: one line per running DVR and a total line, redrawn in place. Otherwise a
/// plain line whenever a DVR's stage or counts change, so a log shows each step once.
class SyncProgressView {
public:
    explicit SyncProgressView(std::FILE* stream) : out_(stream) {}

    void draw(const std::vector<SyncDvrProgress>& dvrs) {
        last_ = dvrs;
        if (out_.isTerminal()) {
            std::vector<std::string> lines;
            for (const SyncDvrProgress& dvr : dvrs)
                if (dvr.stage == SyncDvrStage::Querying || dvr.stage == SyncDvrStage::Downloading)
                    lines.push_back(dvrLine(dvr));
            lines.push_back(totalLine(dvrs));
            out_.redraw(lines);
        } else {
            for (const SyncDvrProgress& dvr : dvrs) {
                const std::string fingerprint = std::to_string(static_cast<int>(dvr.stage)) + '|' +
                                                std::to_string(dvr.fetched) + '|' + std::to_string(dvr.failed);
                std::string& printed = printed_[dvr.target.address + ':' + std::to_string(dvr.target.port)];
                if (printed == fingerprint || dvr.stage == SyncDvrStage::Waiting) continue;
                printed = fingerprint;
                out_.print(dvrLine(dvr));
            }
        }
        out_.flush();
    }

    /// The plain form's closing total line (a terminal shows it already).
    void finish() {
        if (!out_.isTerminal()) out_.print(totalLine(last_));
        out_.flush();
    }

private:
    TerminalLines out_;
    std::vector<SyncDvrProgress> last_;
    std::map<std::string, std::string> printed_;
};

/// The DVRs the command names; a message on standard error and nullopt for a bad --host. A
/// host file's unusable entries are said on standard error and kept for the report.
std::optional<SyncTargetList> targetsOf(const SyncCommandOptions& options, std::uint16_t defaultPort) {
    SyncTargetList list;
    try {
        if (!options.hostsFile.empty()) {
            list = syncTargetsFromHostFile(utf8Path(options.hostsFile), defaultPort);
        } else {
            for (const std::string& host : options.hosts) {
                const auto target = parseSyncTarget(host, defaultPort);
                if (!target) {
                    std::cerr << "--host: '" << host << "' is not ADDRESS or ADDRESS:PORT (port 1 to 65535)\n";
                    return std::nullopt;
                }
                list.targets.push_back(*target);
            }
        }
    } catch (const std::exception& error) {
        std::cerr << options.hostsFile << ": " << error.what() << '\n';
        return std::nullopt;
    }
    for (const UnusableHostEntry& entry : list.unusable)
        std::cerr << options.hostsFile << ": " << entry.problem << "; the other DVRs are synced\n";
    if (list.targets.empty() && list.unusable.empty()) {
        std::cerr << "No DVR to sync: the host file holds no address\n";
        return std::nullopt;
    }
    // A DVR named twice would get two tasks writing the same files at once.
    std::vector<SyncTarget> distinct;
    for (const SyncTarget& target : list.targets)
        if (std::find(distinct.begin(), distinct.end(), target) == distinct.end()) distinct.push_back(target);
    list.targets = std::move(distinct);
    return list;
}

/// The folders directly inside `folder` (none when it does not exist).
std::set<std::filesystem::path> subfoldersOf(const std::string& folder) {
    std::set<std::filesystem::path> folders;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(utf8Path(folder), error), end; !error && entry != end;
         entry.increment(error))
        if (entry->is_directory(error)) folders.insert(entry->path());
    return folders;
}

/// Removes the empty folders directly inside `folder` that were not there `before`.
void removeEmptyFoldersMadeSince(const std::string& folder, const std::set<std::filesystem::path>& before) {
    for (const std::filesystem::path& made : subfoldersOf(folder)) {
        std::error_code ignored;
        if (!before.count(made) && std::filesystem::is_empty(made, ignored)) std::filesystem::remove(made, ignored);
    }
}

void printSummary(const SyncReport& report) {
    for (const SyncHostReport& host : report.hosts) {
        std::cout << host.host << ':' << host.port << "  login " << (host.loginOk ? "ok" : "failed") << "  "
                  << host.files << " files: " << host.downloaded << " downloaded, " << host.skipped << " skipped, "
                  << host.failed << " failed";
        if (host.unconfirmed > 0) std::cout << ", " << host.unconfirmed << " unconfirmed";
        std::cout << '\n';
    }
    // The counts say how many; a person reading the log (or the mail cron sends) needs which.
    for (const SyncFileReport& file : report.files)
        if (file.state == SyncFileState::Failed || file.state == SyncFileState::Unconfirmed)
            std::cout << syncFileStateText(file.state) << ": " << file.path << " (" << file.reason << ")\n";
}

/// The page to look at: --html-report's file, or beside --report when the settings ask for it.
void writeReportPage(const SyncCommandOptions& options, CliContext& context, const SyncReport& report,
                     const CivilTime& from, const CivilTime& to, int& exitCode) {
    std::string page = options.htmlReport;
    if (page.empty() && options.reportGiven && context.appSettings().keepReportPage)
        page = utf8FromPath(reportPageBeside(utf8Path(options.report)));
    if (page.empty()) return;
    try {
        const ReportLanguage language = interfaceLanguage(context.appSettings().interfaceLanguage, systemLocaleName());
        writeSyncReportPage(report, from, to, language, utf8Path(page));
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        if (exitCode == kExitOk) exitCode = kExitFailure;
    }
}

void runSync(const SyncCommandOptions& options, CliContext& context) {
    context.exitCode = kExitUsage;
    const auto defaultPort = parsePort(options.port);
    if (!defaultPort) {
        std::cerr << "--port: " << badPortMessage(options.port) << '\n';
        return;
    }
    const auto targets = targetsOf(options, *defaultPort);
    if (!targets) return;
    if (options.reportGiven && !isSyncReportFileName(utf8Path(options.report))) {
        std::cerr << "--report: '" << options.report << "' must be a file name ending in .json or .csv\n";
        return;
    }

    SyncOptions sync;
    sync.targets = targets->targets;
    sync.channelChoice = options.channel == "all" || options.channel == "全" ? 0 : std::stoi(options.channel);
    if (!options.since.empty()) {
        const auto span = spanBefore(std::chrono::system_clock::now(), *parseSyncDuration(options.since));
        sync.from = span.first;
        sync.to = span.second;
    } else {
        sync.from = *parseTimeText(options.from);
        sync.to = *parseTimeText(options.to);
        if (sync.to < sync.from) {
            std::cerr << "--from " << options.from << " is after --to " << options.to << '\n';
            return;
        }
    }
    sync.outputFolder = options.out;
    sync.jobs = options.jobs;
    sync.transfer = context.transferPolicy();
    sync.transfer = options.transfer.over(sync.transfer);
    if (!sync.transfer.checkComplete) {
        // The desktop's switch is for someone watching the task list; a run nobody watches would
        // record every cut transfer as done and skip it for ever.
        std::cerr << "download/checkComplete=false in the settings is ignored: sync always judges whether a file "
                     "arrived whole\n";
        sync.transfer.checkComplete = true;
    }
    sync.dryRun = options.dryRun;
    sync.accountFor = [&context](const std::string& address, std::uint16_t port) { return context.accountFor(address, port); };
    const std::unique_ptr<DiskFloorCheck> diskFloor = diskFloorCheckOf(options.transfer);
    if (diskFloor) sync.startCheck = [&diskFloor](const FileRecording& file) { return diskFloor->check(file); };

    // Before any DVR is contacted: a folder that cannot take the files fails every one of them.
    // A dry run writes nothing at all, so it neither makes the folder nor takes the lock.
    if (const auto problem = options.dryRun ? std::nullopt : prepareOutputFolder(options.out)) {
        std::cerr << *problem << '\n';
        return;
    }
    std::unique_ptr<OutputFolderLock> lock;
    std::unique_ptr<Ledger> ledger;
    std::unique_ptr<DryRunLedger> dryRunLedger;
    std::optional<std::string> ledgerMovedAside;
    try {
        if (options.dryRun) {
            dryRunLedger = std::make_unique<DryRunLedger>(options.out);
            if (dryRunLedger->replacesADamagedLedger()) {
                ledgerMovedAside = "The ledger of " + options.out +
                                   " cannot be opened: a real run moves it aside and starts a new one";
                std::cerr << *ledgerMovedAside << '\n';
            }
        } else {
            lock = std::make_unique<OutputFolderLock>(utf8Path(options.out));
            if (!lock->held()) {
                std::cerr << "Another sync is running into " << options.out << " (it holds "
                          << utf8FromPath(lock->lockFile()) << "); this one does nothing.\n";
                context.exitCode = kExitLocked;
                return;
            }
            OpenedLedger opened = openLedgerMovingDamagedAside(options.out);
            ledger = std::move(opened.ledger);
            ledgerMovedAside = std::move(opened.movedAside);
            if (ledgerMovedAside) std::cerr << *ledgerMovedAside << '\n';
        }
    } catch (const LedgerError& error) {
        // A ledger the run cannot keep: nothing is fetched (files would arrive unrecorded), and
        // the error names the file or folder and what to do.
        std::cerr << error.what() << '\n';
        context.exitCode = kExitUsage;
        return;
    } catch (const OutputFolderLockError& error) {
        std::cerr << error.what() << ". " << kLedgerFolderAdvice << '\n';
        context.exitCode = kExitUsage;
        return;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        context.exitCode = kExitFailure;
        return;
    }
    Ledger& runLedger = dryRunLedger ? dryRunLedger->ledger() : *ledger;
    // The listings make the DVRs' folders for their files; a dry run takes away the ones it made.
    const std::set<std::filesystem::path> foldersBefore = options.dryRun ? subfoldersOf(options.out) : std::set<std::filesystem::path>{};

    DvrSdk& sdk = context.sdk();
    InterruptGuard interruptGuard;
    SyncProgressView view(options.json ? stderr : stdout);
    // A ledger started afresh knows nothing: the files on disk that their SHA256SUMS lines prove
    // are taken as they are.
    sync.trustProvenFiles = ledgerMovedAside.has_value();
    const CivilTime pageFrom = sync.from, pageTo = sync.to;  // the page's window
    SyncRun run(sdk, runLedger, std::move(sync));
    SyncOutcome outcome = run.run([] { return InterruptGuard::interrupted(); },
                                        [&view](const std::vector<SyncDvrProgress>& dvrs) { view.draw(dvrs); });
    view.finish();
    for (const std::string& problem : outcome.problems) std::cerr << problem << '\n';
    const std::vector<std::string> floorStops = diskFloor ? diskFloor->stops() : std::vector<std::string>{};
    for (const std::string& stop : floorStops) std::cerr << stop << '\n';
    if (const int removed = outcome.report.leftoversRemoved; removed > 0)
        std::cerr << "removed " << removed << " leftover file" << (removed == 1 ? "" : "s")
                  << " of fetches that ended (.part, SHA256SUMS temporaries)\n";
    if (const int mended = outcome.report.linesMended; mended > 0)
        std::cerr << "mended " << mended << " SHA256SUMS line" << (mended == 1 ? "" : "s")
                  << " to what the ledger holds\n";
    if (options.dryRun) removeEmptyFoldersMadeSince(options.out, foldersBefore);

    int exitCode = kExitOk;
    if (outcome.stopped) {
        exitCode = InterruptGuard::exitCode();
    } else if (outcome.loginFailed || !targets->unusable.empty()) {
        exitCode = kExitLoginFailed;
    } else if (outcome.fileFailed || !outcome.problems.empty() || ledgerMovedAside || !floorStops.empty()) {
        exitCode = kExitFailure;
    } else if (outcome.fileUnconfirmed) {
        // All fetched, some unprovable: a scheduler tells this from "all proven" and "failed".
        exitCode = kExitUnconfirmed;
    }
    // Moved, not copied: a fleet's report lists tens of thousands of files.
    SyncReport report = std::move(outcome.report);
    // Retention once the downloads are done, sparing this run's files; a stopped run prunes
    // nothing (the user asked it to end).
    if (!options.keep.empty() && !outcome.stopped) {
        std::set<std::string> spared;
        for (const SyncFileReport& file : report.files)
            if (file.state == SyncFileState::Downloaded) spared.insert(runLedger.storedPathOf(file.path));
        try {
            const CivilTime cutoff = spanBefore(std::chrono::system_clock::now(), *parseKeepDuration(options.keep)).first;
            PruneResult pruned = pruneFolder(runLedger, cutoff, options.dryRun, spared);
            for (const LedgerEntry& entry : pruned.keptChanged) std::cerr << "kept: changed  " << entry.savePath << '\n';
            for (const LedgerEntry& entry : pruned.removed) {
                const RecordingIdentity& recording = entry.recording;
                report.removed.push_back({recording.host, recording.port, recording.channel, formatTimeText(recording.start),
                                          formatTimeText(recording.end), recording.sizeKb, entry.savePath,
                                          options.dryRun ? SyncFileState::WouldRemove : SyncFileState::Removed, ""});
            }
            for (const std::string& problem : pruned.problems) std::cerr << problem << '\n';
            report.problems.insert(report.problems.end(), pruned.problems.begin(), pruned.problems.end());
            if (!pruned.problems.empty() && (exitCode == kExitOk || exitCode == kExitUnconfirmed)) exitCode = kExitFailure;
        } catch (const std::exception& error) {
            std::cerr << error.what() << '\n';
            report.problems.push_back(error.what());
            if (exitCode == kExitOk || exitCode == kExitUnconfirmed) exitCode = kExitFailure;
        }
    }
    if (ledgerMovedAside) report.problems.push_back(*ledgerMovedAside);
    report.problems.insert(report.problems.end(), outcome.problems.begin(), outcome.problems.end());
    report.problems.insert(report.problems.end(), floorStops.begin(), floorStops.end());
    for (SyncHostReport& host : report.hosts) {
        if (host.loginOk) continue;
        // The same two lines download prints: the fixed message, then why.
        if (host.reason.empty()) host.reason = sdk.loginErrors().reason(host.loginError);
        std::cerr << host.host << ':' << host.port << ": " << kLoginFailedMessage << "\nreason: " << host.reason << '\n';
    }
    // Already said before the run; in the report as DVRs that could not be logged in to.
    for (const UnusableHostEntry& entry : targets->unusable) {
        SyncHostReport host;
        host.host = entry.entry;
        host.reason = entry.problem;
        report.hosts.push_back(std::move(host));
    }

    if (options.reportGiven) {
        try {
            writeSyncReport(report, utf8Path(options.report));
        } catch (const std::exception& error) {
            std::cerr << error.what() << '\n';
            if (exitCode == kExitOk || exitCode == kExitUnconfirmed) exitCode = kExitFailure;
        }
    }
    writeReportPage(options, context, report, pageFrom, pageTo, exitCode);
    if (options.json) {
        std::cout << syncReportJson(report) << '\n';
    } else {
        printSummary(report);
    }
    context.exitCode = exitCode;
    if (outcome.queriesLeftRunning) {
        // Listings the stop did not wait for are still inside the SDK library on their own
        // threads: end here, with everything written and flushed, before the library goes.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
}


const CLI::Validator kSyncTimeValidator(
    [](const std::string& text) -> std::string {
        return parseTimeText(text) ? std::string() : "expected \"YYYY-MM-DD HH:MM:SS\", got '" + text + "'";
    },
    "\"YYYY-MM-DD HH:MM:SS\"");

const CLI::Validator kSyncChannelValidator(
    [](const std::string& text) -> std::string {
        if (text == "all" || text == "全") return {};
        for (int k = 1; k <= kQueryChannels; ++k)
            if (text == std::to_string(k)) return {};
        return "channel must be all or 1 to 16, not '" + text + "'";
    },
    "all|1..16");

}  // namespace

CLI::Validator keepDurationValidator() {
    return CLI::Validator([](const std::string& text) { return keepDurationProblem(text); }, "DURATION");
}

CLI::Validator syncDurationValidator() {
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            return parseSyncDuration(text) ? std::string() : "expected a duration like 90m, 24h or 7d, got '" + text + "'";
        },
        "DURATION");
}

void addSyncCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<SyncCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "sync", "Fetch every recording of a time span from many DVRs that the output folder does not hold complete yet");
    auto* hosts = command->add_option("--host", options->hosts, "DVR as ADDRESS or ADDRESS:PORT (repeat for several)");
    auto* hostsFile = command->add_option("--hosts-file", options->hostsFile, "Sync every address of this host file");
    hosts->excludes(hostsFile);
    command->add_option("--port", options->port, "Port of DVRs given without one")->capture_default_str();
    command->add_option("--channel", options->channel, "all or one channel 1..16")
        ->capture_default_str()
        ->check(kSyncChannelValidator);
    auto* since = command->add_option("--since", options->since, "The span up to now: 90m, 24h, 7d")->check(syncDurationValidator());
    auto* from = command->add_option("--from", options->from, "Start \"YYYY-MM-DD HH:MM:SS\"")->check(kSyncTimeValidator);
    auto* to = command->add_option("--to", options->to, "End \"YYYY-MM-DD HH:MM:SS\"")->check(kSyncTimeValidator);
    since->excludes(from)->excludes(to);
    from->needs(to);
    to->needs(from);
    command->add_option("--out", options->out, "Output folder (each DVR's folder, the ledger and the lock are inside it)")
        ->required();
    command->add_option("--jobs", options->jobs, "DVRs synced side by side")->capture_default_str()->check(CLI::Range(1, 1024));
    addTransferOptions(*command, options->transfer);
    auto* report = command->add_option("--report", options->report, "Write the report to this file (.json or .csv)");
    command->add_option("--html-report", options->htmlReport,
                        "Write a page with a timeline of every DVR and channel to this file (.html)");
    command->add_flag("--json", options->json, "Print the report as JSON on standard output");
    command->add_flag("--dry-run", options->dryRun, "List what would be fetched and skipped; download nothing");
    command->add_option("--keep", options->keep,
                        "After the downloads, remove the fetched files of recordings that started longer ago: 90d, 12h, 8w")
        ->check(keepDurationValidator());
    command->callback([options, &context, hosts, hostsFile, since, from, report] {
        options->reportGiven = report->count() > 0;
        if (hosts->count() == 0 && hostsFile->count() == 0)
            throw CLI::RequiredError("--host or --hosts-file");
        if (since->count() == 0 && from->count() == 0) throw CLI::RequiredError("--since or --from/--to");
        runSync(*options, context);
    });
}

}  // namespace dvr::cli
