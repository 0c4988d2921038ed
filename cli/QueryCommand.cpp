// dvrfetch-cli query: the new-task dialog's query without the dialog. Same login, same job,
// same save paths and directories; the files are listed instead of shown in a grid. Unlike the
// dialog it says when a channel's listing failed or stopped early, and exits 1 then. A port that
// is not 1 to 65535 (--port, or --host ADDRESS:PORT) is refused before anything is contacted.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "cli/Commands.h"
#include "query/LoginFailure.h"
#include "cli/QueryOptions.h"
#include "query/SavePaths.h"
#include "text/DvrAddress.h"

namespace dvr::cli {

namespace {

struct QueryCommandOptions {
    std::string host;
    QueryOptions query;
};

void printText(const QueryResult& result) {
    for (const QueryRow& row : result.rows)
        std::cout << row.number << '\t' << row.channel << "通道" << '\t' << row.startText << '\t' << row.endText
                  << '\t' << row.sizeKb << '\t' << row.savePath << '\n';
    std::cout << queryCountMessage(result.total) << '\n';
}

void printJson(const QueryResult& result) {
    nlohmann::json files = nlohmann::json::array();
    for (const QueryRow& row : result.rows)
        files.push_back({{"number", row.number},
                         {"channel", row.channel},
                         {"start", row.startText},
                         {"end", row.endText},
                         {"size_kb", row.sizeKb},
                         {"path", row.savePath}});
    const nlohmann::json document{{"count", result.total},
                                  {"files", std::move(files)},
                                  {"failed_channels", result.failedChannels},
                                  {"truncated_channels", result.truncatedChannels}};
    std::cout << document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void runQuery(const QueryCommandOptions& options, CliContext& context) {
    // Asked before anything is loaded or contacted, as the dialog asks before logging in.
    if (options.query.out.empty()) {
        std::cerr << kNoDirectoryMessage << '\n';
        context.exitCode = kExitUsage;
        return;
    }
    if (const auto problem = usageProblem(options.query, {options.host})) {
        std::cerr << *problem << '\n';
        context.exitCode = kExitUsage;
        return;
    }
    const auto dvrs = dvrAddresses(options.query, {options.host});
    if (const auto* problem = std::get_if<std::string>(&dvrs)) {
        std::cerr << *problem << '\n';
        context.exitCode = kExitUsage;
        return;
    }
    const DvrAddress& dvr = std::get<std::vector<DvrAddress>>(dvrs).front();
    // The query creates the host's folder inside it; one that cannot be written is said now,
    // not discovered by every download later.
    if (const auto problem = prepareOutputFolder(options.query.out)) {
        std::cerr << *problem << '\n';
        context.exitCode = kExitUsage;
        return;
    }
    const QueryRequest request = queryRequest(options.query, dvr);
    const QueryResult result = RecordQuery().run(
        context.sdk(), context.accountFor(dvr.host, dvr.port), request);
    switch (result.outcome) {
    case QueryOutcome::NoDirectory:
        std::cerr << kNoDirectoryMessage << '\n';
        context.exitCode = kExitUsage;
        return;
    case QueryOutcome::LoginFailed:
        std::cerr << loginFailureText(context.sdk().loginErrors(), result) << '\n';
        context.exitCode = kExitLoginFailed;
        return;
    case QueryOutcome::Done:
        if (options.query.json)
            printJson(result);
        else
            printText(result);
        for (const std::string& line : incompleteChannelLines(options.host, result)) std::cerr << line << '\n';
        context.exitCode = result.complete() ? kExitOk : kExitFailure;
        return;
    }
}

}  // namespace

void addQueryCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<QueryCommandOptions>();
    CLI::App* command = app.add_subcommand("query", "List a DVR's recordings in a time range and prepare their folders");
    command->add_option("--host", options->host, "DVR address")->required();
    addQueryOptions(*command, options->query, false, "Output folder (the host's folder is created inside it)",
                    "Print JSON instead of lines");
    command->callback([options, &context] { runQuery(*options, context); });
}

}  // namespace dvr::cli
