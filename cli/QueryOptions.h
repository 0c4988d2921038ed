#pragma once
// The options that say what to query, shared by `query` and `download`, and the dialog's query
// request they make for one host.

#include <CLI/CLI.hpp>

#include <string>

#include "query/RecordQuery.h"

namespace dvr::cli {

struct QueryOptions {
    std::string port = std::to_string(kDefaultPort);
    std::string channel = "all";
    std::string from, to;
    std::string out;
    bool json = false;
};

/// Adds --port, --channel, --from, --to, --out and --json to a command.
void addQueryOptions(CLI::App& command, QueryOptions& options, bool outRequired, const std::string& outHelp,
                     const std::string& jsonHelp);

/// The query the new-task dialog would run for this host with these options. The output
/// folder gets its trailing separator, as the dialog's folder picker gives it.
QueryRequest queryRequest(const QueryOptions& options, const std::string& host);

}  // namespace dvr::cli
