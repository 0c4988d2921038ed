// dvrfetch-cli prune: retention for an output folder. Which files may go, and how, lives in
// sync/Retention; this file reads the command line and prints what was removed.

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/LockedLedger.h"
#include "sync/Retention.h"
#include "sync/SyncPlan.h"

namespace dvr::cli {

namespace {

struct PruneOptions {
    std::string out;
    std::string keep;
    bool dryRun = false;
    bool json = false;
};

void runPrune(const PruneOptions& options, CliContext& context) {
    // When opening fails, open has already printed why and set context.exitCode, so returning here
    // keeps that code.
    LockedLedger opened = LockedLedger::open(options.out, context.exitCode);
    if (!opened.ledger) return;
    // The cutoff is the start of the span that reaches back the --keep length from now; the text
    // reaching parseKeepDuration has already passed the --keep check.
    const CivilTime cutoff = spanBefore(std::chrono::system_clock::now(), *parseKeepDuration(options.keep)).first;
    PruneResult result;
    try {
        result = pruneFolder(*opened.ledger, cutoff, options.dryRun);
    } catch (const std::exception& error) {
        // A throw from pruneFolder ends the command with exit 1 before any removal is listed.
        std::cerr << error.what() << '\n';
        context.exitCode = kExitFailure;
        return;
    }
    // Problems go to standard error in both output modes; JSON also repeats them under "problems".
    for (const std::string& problem : result.problems) std::cerr << problem << '\n';
    if (options.json) {
        nlohmann::json removed = nlohmann::json::array();
        for (const LedgerEntry& entry : result.removed) removed.push_back(entry.savePath);
        nlohmann::json kept = nlohmann::json::array();
        // Each kept file becomes an object with its path and the reason "changed", unlike the
        // plain paths under "removed".
        for (const LedgerEntry& entry : result.keptChanged) kept.push_back({{"path", entry.savePath}, {"reason", "changed"}});
        std::cout << nlohmann::json{{"dry_run", options.dryRun}, {"removed", removed}, {"kept", kept},
                                    {"problems", result.problems}}
                         .dump()
                  << '\n';
    } else {
        for (const LedgerEntry& entry : result.removed)
            std::cout << (options.dryRun ? "would remove  " : "removed  ") << entry.savePath << '\n';
        // Old enough, but not the bytes we fetched: a person's edit or replacement is theirs.
        for (const LedgerEntry& entry : result.keptChanged) std::cout << "kept: changed  " << entry.savePath << '\n';
        // The count covers removed files only, not the kept ones listed above it.
        std::cout << result.removed.size() << (options.dryRun ? " files would be removed\n" : " files removed\n");
    }
    // Exit 1 whenever any problem was reported, even if other files were removed.
    context.exitCode = result.problems.empty() ? kExitOk : kExitFailure;
}

}  // namespace

void addPruneCommand(CLI::App& app, CliContext& context) {
    // Shared so the struct CLI11 fills during parsing lives as long as the callback that reads it.
    auto options = std::make_shared<PruneOptions>();
    CLI::App* command = app.add_subcommand(
        "prune", "Remove the files the ledger holds as fetched and complete whose recording started longer ago than --keep");
    command->add_option("--out", options->out, "Output folder (the one sync or download wrote into)")->required();
    command->add_option("--keep", options->keep, "Keep this much footage: 90d, 12h, 8w")
        ->required()
        ->check(keepDurationValidator());
    command->add_flag("--dry-run", options->dryRun, "List what would be removed; remove nothing");
    command->add_flag("--json", options->json, "Print the removed files as JSON");
    command->callback([options, &context] { runPrune(*options, context); });
}

}  // namespace dvr::cli
