// dvrfetch-cli query: the new-task dialog's query without the dialog. Same login, same job,
// same save paths and directories; the files are listed instead of shown in a grid.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "Commands.h"
#include "query/RecordQuery.h"

namespace dvr::cli {

namespace {

struct QueryOptions {
    std::string host;
    std::string port = "9901";
    std::string channel = "all";
    std::string from, to;
    std::string out;
    bool json = false;
};

// "all" or "全" is item 0 of the dialog's channel list; "k" is item k.
int channelChoice(const std::string& text) {
    if (text == "all" || text == "全") return 0;
    return std::stoi(text);
}

const CLI::Validator kChannelValidator(
    [](const std::string& text) -> std::string {
        if (text == "all" || text == "全") return {};
        for (int k = 1; k <= kQueryChannels; ++k)
            if (text == std::to_string(k)) return {};
        return "channel must be all, 全 or 1 to 16, not '" + text + "'";
    },
    "all|1..16");

const CLI::Validator kTimeValidator(
    [](const std::string& text) -> std::string {
        return parseQueryTime(text) ? std::string() : "expected \"YYYY-MM-DD HH:MM:SS\", got '" + text + "'";
    },
    "\"YYYY-MM-DD HH:MM:SS\"");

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
    const nlohmann::json document{{"count", result.total}, {"files", std::move(files)}};
    std::cout << document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void runQuery(const QueryOptions& options, CliContext& context) {
    // Asked before anything is loaded or contacted, as the dialog asks before logging in.
    if (options.out.empty()) {
        std::cerr << kNoDirectoryMessage << '\n';
        context.exitCode = kExitUsage;
        return;
    }
    QueryRequest request;
    request.address = options.host;
    request.portText = options.port;
    request.channelChoice = channelChoice(options.channel);
    request.start = *parseQueryTime(options.from);
    request.end = *parseQueryTime(options.to);
    // Like the dialog's folder picker: the folder always ends with the separator.
    request.outputDirectory = withTrailingSeparator(options.out);

    const QueryResult result = runRecordQuery(context.sdk(), context.account, request);
    switch (result.outcome) {
    case QueryOutcome::NoDirectory:
        std::cerr << kNoDirectoryMessage << '\n';
        context.exitCode = kExitUsage;
        return;
    case QueryOutcome::LoginFailed:
        std::cerr << kLoginFailedMessage << '\n';
        context.exitCode = kExitLoginFailed;
        return;
    case QueryOutcome::Done:
        if (options.json)
            printJson(result);
        else
            printText(result);
        context.exitCode = kExitOk;
        return;
    }
}

}  // namespace

void addQueryCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<QueryOptions>();
    CLI::App* command = app.add_subcommand("query", "List a DVR's recordings in a time range and prepare their folders");
    command->add_option("--host", options->host, "DVR address")->required();
    command->add_option("--port", options->port, "Port (9901 when not a number)")->capture_default_str();
    command->add_option("--channel", options->channel, "all (or 全) or one channel 1..16")
        ->capture_default_str()
        ->check(kChannelValidator);
    command->add_option("--from", options->from, "Start \"YYYY-MM-DD HH:MM:SS\"")->required()->check(kTimeValidator);
    command->add_option("--to", options->to, "End \"YYYY-MM-DD HH:MM:SS\"")->required()->check(kTimeValidator);
    command->add_option("--out", options->out, "Output folder (the host's folder is created inside it)");
    command->add_flag("--json", options->json, "Print JSON instead of lines");
    command->callback([options, &context] { runQuery(*options, context); });
}

}  // namespace dvr::cli
