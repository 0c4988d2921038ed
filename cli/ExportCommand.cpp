// dvrfetch-cli export: a signed evidence package of recordings already downloaded and confirmed
// in an output folder. The work lives in evidence/; this file reads the options, asks the DVRs
// for their listings when told to (so recordings never fetched are named as left out), shows
// progress and prints the key's fingerprint.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/InterruptGuard.h"
#include "cli/QueryOptions.h"
#include "cli/TerminalLines.h"
#include "evidence/PackageExport.h"
#include "evidence/RecordingChoice.h"
#include "evidence/SignatureCheck.h"
#include "evidence/SigningKey.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerError.h"
#include "sync/SyncPlan.h"
#include "text/TimeText.h"
#include "text/Utf8Path.h"

namespace dvr::cli {

namespace {

// Option values exactly as CLI11 stores them; runExport checks and converts them, so an empty
// from, to, language or key folder means the option was not given, and channel defaults to "all".
struct ExportOptions {
    std::string out, package;
    std::vector<std::string> hosts;
    std::string channel = "all";
    std::string from, to;
    std::vector<std::string> files;
    std::string caseName, operatorName;
    bool zip = false;
    bool askDvr = false;
    std::string keyFolder;
    bool newKey = false;
    std::string language;
};

ReportLanguage languageOf(const std::string& option) {
    std::string chosen = option;
    if (chosen.empty()) {
        // As the desktop decides: a Chinese system gets Chinese, every other one English.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* value = std::getenv(variable); value && *value) {
                chosen = value;
                break;
            }
    }
    // A case-sensitive prefix test: zh_CN.UTF-8 or zh_TW gives Chinese, while en_US.UTF-8, C, ZH
    // or no variable set at all gives English.
    return chosen.starts_with("zh") ? ReportLanguage::Chinese : ReportLanguage::English;
}

// The recordings the DVRs list for the selection now, so that the package can name those that
// were never fetched. Nothing is downloaded.
bool listFromDvrs(const ExportOptions& options, const std::vector<SyncTarget>& targets, CliContext& context,
                  std::vector<RecordingIdentity>& listed) {
    // The same QueryOptions the query commands build, so the DVR listing covers exactly the
    // channel and time range the package selects.
    QueryOptions query;
    query.channel = options.channel;
    query.from = options.from;
    query.to = options.to;
    query.out = options.out;
    // Hosts are queried in turn, each with its own stored account; the first that fails stops the
    // loop with the earlier hosts' identities already appended to listed.
    for (const SyncTarget& target : targets) {
        const DvrAddress dvr{target.address, target.port};
        const QueryResult result = RecordQuery().run(context.sdk(), context.accountFor(dvr.host, dvr.port), queryRequest(query, dvr));
        if (result.outcome != QueryOutcome::Done || !result.job) {
            std::cerr << "Cannot list the recordings of " << dvrText(target.address, target.port)
                      << "; the package would not name what it never fetched\n";
            return false;
        }
        for (const std::string& line : incompleteChannelLines(target.address, result)) std::cerr << line << '\n';
        // A result that is not complete also fails the export, after the lines above have said
        // which channels were incomplete.
        if (!result.complete()) return false;
        const auto identities = recordingIdentities(*result.job, target);
        listed.insert(listed.end(), identities.begin(), identities.end());
    }
    return true;
}

// Whole mebibytes, rounded down: 1,572,864 bytes prints as "1 MB", and anything under 1,048,576
// prints as "0 MB".
std::string megabytes(std::int64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

// Checks every option, checks for the ledger, opens the ledger and signing key, optionally lists
// the DVRs, then packages; each failure sets context.exitCode and returns, so a bad argument stops
// the command before a key is made or any DVR is contacted.
void runExport(const ExportOptions& options, CliContext& context) {
    ExportRequest request;
    request.outputFolder = pathFromUtf8(options.out);
    request.package = pathFromUtf8(options.package);
    request.caseName = options.caseName;
    request.operatorName = options.operatorName;
    request.program = "dvrfetch " DVRFETCH_VERSION;
    request.zip = options.zip;
    request.language = languageOf(options.language);
    request.selection.files = options.files;
    // Backslashes become forward slashes, so cam1\a.mp4 and cam1/a.mp4 name the same file to the
    // selection.
    for (std::string& file : request.selection.files)
        std::replace(file.begin(), file.end(), '\\', '/');

    // Prints the message and sets kExitUsage; it returns void, so "return usage(...)" both reports
    // the problem and leaves runExport.
    auto usage = [&context](const std::string& message) {
        std::cerr << message << '\n';
        context.exitCode = kExitUsage;
    };
    std::vector<SyncTarget> targets;
    for (const std::string& host : options.hosts) {
        // parseSyncTarget uses kDefaultPort when the text names no port; targets keeps the parsed
        // pair for --ask-dvr, and the selection gets dvrText's form of it.
        const auto target = parseSyncTarget(host, kDefaultPort);
        if (!target) return usage("--host: '" + host + "' is not ADDRESS or ADDRESS:PORT (port 1 to 65535)");
        targets.push_back(*target);
        request.selection.hosts.push_back(dvrText(target->address, target->port));
    }
    if (options.channel != "all") {
        char* end = nullptr;
        // strtol must consume the whole text: "3" gives channel 3, while "3a" (end left on 'a'),
        // "0" and "17" are refused.
        const long channel = std::strtol(options.channel.c_str(), &end, 10);
        if (options.channel.empty() || *end != '\0' || channel < 1 || channel > 16)
            return usage("--channel: '" + options.channel + "' is not all or 1 to 16");
        request.selection.channel = static_cast<int>(channel);
    }
    // Each bound is checked on its own first, so the message names the option; this also makes the
    // dereferences in the comparison below valid, since both texts have already parsed.
    for (const auto& [name, text] : {std::pair{"--from", options.from}, std::pair{"--to", options.to}})
        if (!text.empty() && !parseTimeText(text)) return usage(std::string(name) + ": '" + text + "' is not YYYY-MM-DD HH:MM:SS");
    if (!options.from.empty() && !options.to.empty() && *parseTimeText(options.from) > *parseTimeText(options.to))
        return usage("--from is after --to");
    request.selection.from = options.from;
    request.selection.to = options.to;
    // Checked only after every value has parsed, so a malformed host or time is reported by its
    // own message first.
    if (options.askDvr && (targets.empty() || options.from.empty() || options.to.empty() || !options.files.empty()))
        return usage("--ask-dvr needs --host, --from and --to (and no --file)");

    // Only the ledger file's presence is tested here; with an error_code, a path that cannot be
    // examined counts as absent instead of throwing, and the Ledger constructor below does the
    // real opening.
    const std::filesystem::path ledgerFile = request.outputFolder / kLedgerFolderName / kLedgerFileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(ledgerFile, error)) {
        std::cerr << options.out << " holds no ledger (" << utf8FromPath(ledgerFile)
                  << "): export packages what download, sync or the desktop program fetched into it\n";
        // A folder without a ledger is a failure (1), not a usage error.
        context.exitCode = kExitFailure;
        return;
    }

    std::unique_ptr<Ledger> ledger;
    std::unique_ptr<SigningKey> key;
    try {
        // Ledger and key share one try: any std::exception from either sets kExitFailure before
        // any DVR is contacted.
        ledger = std::make_unique<Ledger>(options.out);
        const std::filesystem::path keyFolder =
            options.keyFolder.empty() ? SigningKey::defaultFolder() : pathFromUtf8(options.keyFolder);
        // With --new-key, openOrCreate is asked for a fresh key; madeNow says whether this call
        // created one, and only then is the new key's location reported on standard error.
        key = std::make_unique<SigningKey>(SigningKey::openOrCreate(keyFolder, options.newKey));
        if (key->madeNow())
            std::cerr << "Made a new evidence key in " << utf8FromPath(keyFolder / kSigningKeyFileName) << '\n';
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        context.exitCode = kExitFailure;
        return;
    }
    // Runs only after the ledger and key have opened; what it finds goes into request.listed for
    // exportPackage to compare with the ledger.
    if (options.askDvr && !listFromDvrs(options, targets, context, request.listed)) {
        context.exitCode = kExitFailure;
        return;
    }

    // The guard covers only the packaging below; the stop callback passed to exportPackage polls
    // InterruptGuard::interrupted.
    InterruptGuard interrupt;
    TerminalLines progress(stderr);
    // Starting at now means the first non-final step drawn is at least 200 ms in.
    auto lastShown = std::chrono::steady_clock::now();
    try {
        const ExportResult result = exportPackage(
            request, *ledger, *key,
            [&](const ExportProgress& step) {
                if (!progress.isTerminal()) return;
                const auto now = std::chrono::steady_clock::now();
                // At most one redraw every 200 ms, except the step that completes the byte count,
                // which is always drawn: a step 50 ms after the last redraw is skipped unless
                // bytesDone equals bytesTotal.
                if (now - lastShown < std::chrono::milliseconds(200) && step.bytesDone != step.bytesTotal) return;
                lastShown = now;
                progress.redraw({"packaging " + std::to_string(step.filesDone) + " of " + std::to_string(step.filesTotal) +
                                 " recordings, " + megabytes(step.bytesDone) + " of " + megabytes(step.bytesTotal)});
                progress.flush();
            },
            [] { return InterruptGuard::interrupted(); });
        // Clears the progress line before the summary goes to standard output, so a stale progress
        // line does not stay above it on the terminal.
        if (progress.isTerminal()) progress.redraw({});
        std::cout << "package: " << utf8FromPath(result.package) << '\n'
                  << "recordings: " << result.manifest.recordings.size() << ", left out: " << result.manifest.leftOut.size()
                  << '\n';
        for (const LeftOutRecording& left : result.manifest.leftOut)
            std::cout << "  left out: " << left.host << ':' << left.port << " ch" << left.channel << ' ' << left.start
                      << " - " << left.end << "  " << left.state << (left.why.empty() ? "" : " (" + left.why + ")") << '\n';
        std::cout << "key fingerprint (SHA-256): " << groupedFingerprint(result.manifest.keyFingerprint) << '\n';
        context.exitCode = kExitOk;
    } catch (const ExportError& failure) {
        if (progress.isTerminal()) progress.redraw({});
        std::cerr << failure.what() << '\n';
        // Refused becomes a usage error (2), Stopped the code InterruptGuard reports for the
        // signal received, and any other kind 1.
        context.exitCode = failure.kind() == ExportError::Kind::Refused   ? kExitUsage
                           : failure.kind() == ExportError::Kind::Stopped ? InterruptGuard::exitCode()
                                                                          : kExitFailure;
    } catch (const std::exception& failure) {
        // Any other exception from packaging or from printing the result clears the progress line
        // the same way and gives exit code 1.
        if (progress.isTerminal()) progress.redraw({});
        std::cerr << failure.what() << '\n';
        context.exitCode = kExitFailure;
    }
}

}  // namespace

// options lives in a shared_ptr the callback captures, so the values CLI11 writes while parsing
// are still there when the callback runs; context is captured by reference and must outlive the
// app.
void addExportCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand(
        "export", "Make a signed evidence package of recordings downloaded and confirmed in an output folder");
    command->add_option("--out", options->out, "Output folder the recordings were downloaded into")->required();
    command->add_option("--package", options->package, "The package to make: a new folder (or PACKAGE.zip with --zip)")
        ->required();
    command->add_option("--host", options->hosts, "Only this DVR, ADDRESS[:PORT] (repeat for more)");
    // capture_default_str makes the help show the "all" default.
    command->add_option("--channel", options->channel, "all or 1 to 16")->capture_default_str();
    command->add_option("--from", options->from, "Start of the range, \"YYYY-MM-DD HH:MM:SS\" (the DVRs' clock)");
    command->add_option("--to", options->to, "End of the range, \"YYYY-MM-DD HH:MM:SS\"");
    command->add_option("--file", options->files, "A file to package, relative to --out (a task's files; repeat)");
    command->add_option("--case", options->caseName, "Case name or number, written into the manifest and report");
    command->add_option("--operator", options->operatorName, "Who makes the package");
    command->add_flag("--zip", options->zip, "Make one zip file instead of a folder");
    command->add_flag("--ask-dvr", options->askDvr,
                      "Ask the DVRs for their listing of the range, so recordings never fetched are named as left out");
    command->add_option("--key-folder", options->keyFolder, "Where the signing key is kept (default: the data folder)");
    command->add_flag("--new-key", options->newKey, "Make a new signing key (the old one is kept aside, not deleted)");
    command->add_option("--language", options->language, "Language of report.html: zh_CN or en (default: the system's)");
    command->callback([options, &context] { runExport(*options, context); });
}

}  // namespace dvr::cli
