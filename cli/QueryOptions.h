#pragma once
// The options that say what to query, shared by `query` and `download`, and the dialog's query
// request they make for one host.

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/TransferPolicy.h"
#include "query/RecordQuery.h"
#include "text/DvrAddress.h"
#if defined(DVRFETCH_WITH_SYNC)
#include "sync/DiskFloor.h"
#endif

namespace dvr::cli {

struct QueryOptions {
    std::string port = std::to_string(kDefaultPort);
    std::string channel = "all";
    std::string from, to;
    std::string out;
    bool json = false;
};

/// --retries and --stall-seconds: given on the command line they override the settings file's
/// download/* keys. --min-free: the disk floor (see sync/DiskFloor.h), as the user wrote it.
struct TransferOptions {
    std::optional<int> retries, stallSeconds;
    std::string minFree;

    /// `policy` with what the command line gave laid over it.
    TransferPolicy over(TransferPolicy policy) const;
};

/// Adds --retries, --stall-seconds and --min-free to a command.
void addTransferOptions(CLI::App& command, TransferOptions& options);

/// Adds --port, --channel, --from, --to, --out and --json to a command.
void addQueryOptions(CLI::App& command, QueryOptions& options, bool outRequired, const std::string& outHelp,
                     const std::string& jsonHelp);

#if defined(DVRFETCH_WITH_SYNC)
/// The disk floor --min-free asks for; null when it was not given.
std::unique_ptr<DiskFloorCheck> diskFloorCheckOf(const TransferOptions& options);
#endif

/// The command line's own checks, made before anything is loaded or contacted: an empty
/// host (the library would log in to loopback and the files would land straight in --out) and
/// a start after the end. The message for the first problem found; nullopt when none.
std::optional<std::string> usageProblem(const QueryOptions& options, const std::vector<std::string>& hosts);

/// What the query found wrong with single channels, one line each for standard error: failed
/// record queries and listings that stopped early.
std::vector<std::string> incompleteChannelLines(const std::string& host, const QueryResult& result);

/// The DVRs `hosts` name: each ADDRESS or [v6] on --port, or on its own port when written
/// ADDRESS:PORT or [v6]:PORT. The message naming the first bad port (or host) instead.
std::variant<std::vector<DvrAddress>, std::string> dvrAddresses(const QueryOptions& options,
                                                                const std::vector<std::string>& hosts);

/// The query the new-task dialog would run for this DVR with these options. The output
/// folder gets its trailing separator, as the dialog's folder picker gives it.
QueryRequest queryRequest(const QueryOptions& options, const DvrAddress& dvr);

}  // namespace dvr::cli
