#pragma once
// The subcommands; each registers itself on the app and runs from its CLI11 callback, leaving
// its exit code in the context.

#include <CLI/CLI.hpp>

#include "cli/CliContext.h"

namespace dvr::cli {

void addHostsCommand(CLI::App& app, CliContext& context);     // HostsCommand.cpp
void addQueryCommand(CLI::App& app, CliContext& context);     // QueryCommand.cpp
void addDownloadCommand(CLI::App& app, CliContext& context);  // DownloadCommand.cpp
void addAccountsCommand(CLI::App& app, CliContext& context);  // AccountsCommand.cpp
void addSyncCommand(CLI::App& app, CliContext& context);      // SyncCommand.cpp
void addVerifyCommand(CLI::App& app, CliContext& context);    // VerifyCommand.cpp
void addPruneCommand(CLI::App& app, CliContext& context);     // PruneCommand.cpp
void addExportCommand(CLI::App& app, CliContext& context);        // ExportCommand.cpp
void addVerifyExportCommand(CLI::App& app, CliContext& context);  // VerifyExportCommand.cpp

/// Checks a duration such as 90m, 24h or 7d (sync's --since and --keep, prune's --keep).
CLI::Validator syncDurationValidator();  // SyncCommand.cpp
CLI::Validator keepDurationValidator();  // SyncCommand.cpp: --keep of sync and prune

}  // namespace dvr::cli
