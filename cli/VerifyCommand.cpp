// dvrfetch-cli verify: proves (or disproves) that the files an output folder's ledger records as
// complete still hold the bytes the DVRs gave us. The checking lives in sync/FolderVerification.

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/LockedLedger.h"
#include "cli/TerminalLines.h"
#include "sync/FolderVerification.h"
#include "sync/SyncPlan.h"
#include "text/TimeText.h"

namespace dvr::cli {

namespace {

// Options one verify run is parsed into; host stays empty unless --host is given, and then no
// single DVR is picked out for the ledger lookups below.
struct VerifyOptions {
    std::string out;
    std::string host;
    bool json = false;
};

// One file's verdict as a JSON object: the ledger's sha256 beside the actual_sha256 the
// verification found, and kept_as naming where a changed file was set aside (empty when it was
// not).
nlohmann::json fileJson(const VerifiedFile& file) {
    return {{"host", file.entry.recording.host},
            {"port", file.entry.recording.port},
            {"channel", file.entry.recording.channel},
            {"start", formatTimeText(file.entry.recording.start)},
            {"path", file.entry.savePath},
            {"state", fileVerdictText(file.verdict)},
            {"sha256", file.entry.sha256},
            {"actual_sha256", file.actualSha256},
            {"kept_as", file.keptAs}};
}

// The SHA256SUMS line problems are collected before the files are hashed, the lines missing for
// whole files after it; only then is anything written to stdout, so a failure part way prints no
// partial report.
void runVerify(const VerifyOptions& options, CliContext& context) {
    std::optional<SyncTarget> only;
    if (!options.host.empty()) {
        // A bare address takes kDefaultPort; a value that cannot be parsed stops the run with the
        // usage exit code before the ledger is opened.
        only = parseSyncTarget(options.host, kDefaultPort);
        if (!only) {
            std::cerr << "--host: '" << options.host << "' is not ADDRESS or ADDRESS:PORT (port 1 to 65535)\n";
            context.exitCode = kExitUsage;
            return;
        }
    }
    // open sets context.exitCode itself when the ledger cannot be opened or locked, so a null
    // ledger only needs to return.
    LockedLedger opened = LockedLedger::open(options.out, context.exitCode);
    if (!opened.ledger) return;

    // On a terminal the count goes up in place; a log gets only the verdicts.
    TerminalLines progress(stderr);
    std::vector<VerifiedFile> files;
    std::vector<Sha256SumsLine> lines;  // SHA256SUMS lines the ledger does not vouch for
    // Any exception from the ledger or the checks ends the run with kExitFailure after its
    // message, with nothing on stdout.
    try {
        // Before the files: a changed file verify keeps aside must not also count as a stale line.
        for (const auto& folder : hostFoldersOf(*opened.ledger, only)) {
            std::vector<Sha256SumsLine> ofFolder = sha256SumsLineProblems(*opened.ledger, folder);
            lines.insert(lines.end(), std::make_move_iterator(ofFolder.begin()), std::make_move_iterator(ofFolder.end()));
        }
        // The callback gets the files done and the total; off a terminal it draws nothing, so a
        // log sees no counts at all.
        files = verifyFolder(*opened.ledger, only, [&progress](std::size_t done, std::size_t total) {
            if (!progress.isTerminal()) return;
            progress.redraw({"verifying " + std::to_string(done) + " of " + std::to_string(total) + " files"});
            progress.flush();
        });
        // A whole file without its line cannot be checked by whoever is handed the folder.
        std::vector<Sha256SumsLine> missing = missingSha256SumsLines(*opened.ledger, files);
        lines.insert(lines.end(), std::make_move_iterator(missing.begin()), std::make_move_iterator(missing.end()));
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        context.exitCode = kExitFailure;
        return;
    }
    // Redrawing with no lines moves up over the count line and clears it, so the report starts
    // where the count stood.
    if (progress.isTerminal()) progress.redraw({});

    // One counter per FileVerdict, indexed by its value; the size rests on UnsafePath being the
    // last enumerator, and a verdict added after it would write past the array.
    int counts[static_cast<int>(FileVerdict::UnsafePath) + 1] = {};
    nlohmann::json list = nlohmann::json::array();
    for (const VerifiedFile& file : files) {
        ++counts[static_cast<int>(file.verdict)];
        // JSON lists every file, ok ones too; plain text prints only the files that are not ok.
        if (options.json) {
            list.push_back(fileJson(file));
        } else if (file.verdict != FileVerdict::Ok) {
            std::cout << fileVerdictText(file.verdict) << "  " << file.entry.savePath;
            if (!file.keptAs.empty()) std::cout << "  (kept as " << file.keptAs << ", fetched again by the next sync)";
            std::cout << '\n';
        }
    }
    int staleLines = 0, wrongLines = 0, missingLines = 0;
    nlohmann::json lineList = nlohmann::json::array();
    // Any line verdict other than WrongLine or MissingLine is counted as stale.
    for (const Sha256SumsLine& line : lines) {
        ++(line.verdict == LineVerdict::WrongLine     ? wrongLines
           : line.verdict == LineVerdict::MissingLine ? missingLines
                                                      : staleLines);
        if (options.json) {
            lineList.push_back({{"path", line.path},
                                {"state", lineVerdictText(line.verdict)},
                                {"sha256", line.sha256},
                                {"ledger_sha256", line.ledgerSha256}});
        } else {
            std::cout << lineVerdictText(line.verdict) << "  " << line.path << " in SHA256SUMS (mended by the next sync)\n";
        }
    }
    const int ok = counts[static_cast<int>(FileVerdict::Ok)];
    if (options.json) {
        std::cout << nlohmann::json{{"files", list},
                                    {"lines", lineList},
                                    {"stale_line", staleLines},
                                    {"wrong_line", wrongLines},
                                    {"missing_line", missingLines},
                                    {"ok", ok},
                                    {"missing", counts[static_cast<int>(FileVerdict::Missing)]},
                                    {"changed", counts[static_cast<int>(FileVerdict::Changed)]},
                                    {"unknown", counts[static_cast<int>(FileVerdict::Unknown)]},
                                    {"unsafe_path", counts[static_cast<int>(FileVerdict::UnsafePath)]}}
                         .dump()
                  << '\n';
    } else {
        std::cout << files.size() << " files: " << ok << " ok, " << counts[static_cast<int>(FileVerdict::Missing)]
                  << " missing, " << counts[static_cast<int>(FileVerdict::Changed)] << " changed, "
                  << counts[static_cast<int>(FileVerdict::Unknown)] << " unknown";
        if (const int unsafe = counts[static_cast<int>(FileVerdict::UnsafePath)]; unsafe > 0)
            std::cout << ", " << unsafe << " unsafe path";
        // The SHA256SUMS part is left out entirely when there were no line problems.
        if (!lines.empty())
            std::cout << "; SHA256SUMS: " << staleLines << " stale line, " << wrongLines << " wrong line, " << missingLines
                      << " missing line";
        std::cout << '\n';
    }
    // Success needs both every file Ok and no line problem: 10 files with 10 ok but one stale line
    // still exits with kExitFailure.
    context.exitCode = ok == static_cast<int>(files.size()) && lines.empty() ? kExitOk : kExitFailure;
}

}  // namespace

// The options live in a shared_ptr held by the callback, so they outlive this function; context is
// captured by reference and must outlive the parse.
void addVerifyCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* command = app.add_subcommand(
        "verify", "Check every complete file of an output folder against the SHA-256 it was fetched with");
    command->add_option("--out", options->out, "Output folder (the one sync or download wrote into)")->required();
    command->add_option("--host", options->host, "Only this DVR, as ADDRESS or ADDRESS:PORT");
    command->add_flag("--json", options->json, "Print every file's verdict as JSON");
    command->callback([options, &context] { runVerify(*options, context); });
}

}  // namespace dvr::cli
