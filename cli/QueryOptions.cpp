/*
 * Registers the options shared by query-style commands on a CLI11 command, and turns their texts
 * into checked values. CLI11 runs the validators here as it parses, so later steps can dereference
 * parsed times and call std::stoi without re-checking. usageProblem and dvrAddresses then reject
 * what validators cannot see: empty hosts, a reversed range, bad ports. queryRequest builds one
 * request per resolved DVR. Transfer options lay command-line values over a settings policy, and
 * with sync built in they yield an optional disk-floor check.
 */
#include "cli/QueryOptions.h"

#include <array>
#include <cstdlib>

#include "hosts/HostAddress.h"
#include "query/SavePaths.h"
#include "text/TimeText.h"

namespace dvr::cli {

namespace {

// Exact, case-sensitive match, so both spellings select the same channel choice.
bool isAllChannels(const std::string& text) { return text == "all" || text == "全"; }

// A validator accepts by returning an empty string and rejects by returning the message. Matching
// compares against each number's text, so "7" passes while "07" or " 7" fail, which keeps
// std::stoi in queryRequest exact.
const CLI::Validator kChannelValidator(
    [](const std::string& text) -> std::string {
        if (isAllChannels(text)) return {};
        // A DVR may have more than sixteen channels: any its login can report is accepted.
        for (int k = 1; k <= kMaxDeviceChannels; ++k)
            if (text == std::to_string(k)) return {};
        return "channel must be all, 全 or 1 to " + std::to_string(kMaxDeviceChannels) + ", not '" + text + "'";
    },
    "all|1..255");

const CLI::Validator kTimeValidator(
    [](const std::string& text) -> std::string {
        return parseTimeText(text) ? std::string() : "expected \"YYYY-MM-DD HH:MM:SS\", got '" + text + "'";
    },
    "\"YYYY-MM-DD HH:MM:SS\"");

}  // namespace

void addQueryOptions(CLI::App& command, QueryOptions& options, bool outRequired, const std::string& outHelp,
                     const std::string& jsonHelp) {
    command.add_option("--port", options.port, "The DVRs' port, 1 to 65535 (a --host ADDRESS:PORT has its own)")
        ->capture_default_str();
    command.add_option("--channel", options.channel, "all (or 全: every channel the DVR reports, sixteen at least) or one channel 1..255")
        ->capture_default_str()
        ->check(kChannelValidator);
    // Being required and validated, both times are known to parse by the time usageProblem or
    // queryRequest reads them.
    command.add_option("--from", options.from, "Start \"YYYY-MM-DD HH:MM:SS\"")->required()->check(kTimeValidator);
    command.add_option("--to", options.to, "End \"YYYY-MM-DD HH:MM:SS\"")->required()->check(kTimeValidator);
    // Only some commands need an output folder, so the caller decides whether --out is mandatory.
    command.add_option("--out", options.out, outHelp)->required(outRequired);
    command.add_flag("--json", options.json, jsonHelp);
}

std::optional<std::string> usageProblem(const QueryOptions& options, const std::vector<std::string>& hosts) {
    for (const std::string& host : hosts)
        if (host.empty()) return "--host needs a DVR address, not an empty text";
    // std::array compares element by element, giving a chronological order: with equal year and
    // month, day 2 beats day 1 whatever the hours. Equal start and end pass, since only a strict >
    // is rejected.
    const auto fields = [](const SdkTime& time) {
        return std::array<std::int32_t, 6>{time.year, time.month, time.day, time.hour, time.minute, time.second};
    };
    if (fields(*parseTimeText(options.from)) > fields(*parseTimeText(options.to)))
        return "--from '" + options.from + "' is after --to '" + options.to + "'";
    return std::nullopt;
}

std::vector<std::string> incompleteChannelLines(const std::string& host, const QueryResult& result) {
    std::vector<std::string> lines;
    // Failed channels are listed before truncated ones, each group in the result's order.
    for (const int channel : result.failedChannels)
        lines.push_back(host + ": channel " + std::to_string(channel) +
                        ": the record query failed; its recordings are missing from the listing");
    for (const int channel : result.truncatedChannels)
        lines.push_back(host + ": channel " + std::to_string(channel) +
                        ": the listing stopped before the end of the range (" + std::to_string(kMaxPagesPerChannel) +
                        " queries of " + std::to_string(kRecordsPerChannel) +
                        " recordings, or the DVR repeated a full answer); query a shorter range");
    return lines;
}

std::variant<std::vector<DvrAddress>, std::string> dvrAddresses(const QueryOptions& options,
                                                                const std::vector<std::string>& hosts) {
    // The default port is checked before any host, so a bad --port is reported even when every
    // host is fine.
    const auto port = parsePort(options.port);
    if (!port) return "--port: " + badPortMessage(options.port);
    std::vector<DvrAddress> dvrs;
    for (const std::string& host : hosts) {
        // The parsed port applies only to hosts written without their own; the first unusable host
        // ends the loop.
        const auto dvr = dvrAddressOf(host, *port);
        if (!dvr) return "--host: " + hostAddressProblem(host).value_or("'" + host + "' is not a DVR address");
        dvrs.push_back(*dvr);
    }
    return dvrs;
}

QueryRequest queryRequest(const QueryOptions& options, const DvrAddress& dvr) {
    QueryRequest request;
    request.dvr = dvr;
    // "all" is item 0 of the dialog's channel list; "k" is item k.
    request.channelChoice = isAllChannels(options.channel) ? 0 : std::stoi(options.channel);
    request.start = *parseTimeText(options.from);
    request.end = *parseTimeText(options.to);
    request.outputDirectory = withTrailingSeparator(options.out);
    return request;
}

// Unset optionals leave the settings' values; the policy comes in by value and goes out changed.
TransferPolicy TransferOptions::over(TransferPolicy policy) const {
    if (retries) policy.retries = *retries;
    if (stallSeconds) policy.stallSeconds = *stallSeconds;
    return policy;
}

void addTransferOptions(CLI::App& command, TransferOptions& options) {
    command.add_option("--retries", options.retries,
                       "Rounds over the failed files after the first pass (default: download/retries, else 2)")
        ->check(CLI::Range(0, 100));
    command.add_option("--stall-seconds", options.stallSeconds,
                       "Stop a download that reports no progress for this long; it counts as failed "
                       "(default: download/stallSeconds, else 60)")
        ->check(CLI::Range(1, 86400));
#if defined(DVRFETCH_WITH_SYNC)
    command.add_option("--min-free", options.minFree,
                       "Start no file that would leave less free space on the output folder's disk: "
                       "20G, 500M or 5% (default: no floor)")
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                return parseMinFree(text) ? std::string() : "expected a size like 20G, 500M or a share like 5%, got '" + text + "'";
            },
            "SIZE"));
#endif
}

#if defined(DVRFETCH_WITH_SYNC)
std::unique_ptr<DiskFloorCheck> diskFloorCheckOf(const TransferOptions& options) {
    // An empty --min-free means no floor, so the caller gets null and starts files unchecked.
    if (options.minFree.empty()) return nullptr;
    FreeSpaceSource freeSpace = systemFreeSpace();
    // A test seam, never meant for users: the end-to-end tests cannot fill a real disk, so
    // DVRFETCH_TEST_FREE_BYTES pretends the output folder's disk has this many bytes free (of
    // a capacity ten times as large).
    if (const char* pretended = std::getenv("DVRFETCH_TEST_FREE_BYTES")) {
        const std::uint64_t available = std::strtoull(pretended, nullptr, 10);
        // Capacity is ten times the free bytes, so a share like 5% is measured against it: 1000
        // free gives 10000 capacity and a 500-byte floor.
        freeSpace = [available](const std::filesystem::path&) { return std::optional<FreeSpace>({available * 10, available}); };
    }
    // The validator already accepted this text, so the parsed value is present.
    return std::make_unique<DiskFloorCheck>(*parseMinFree(options.minFree), std::move(freeSpace));
}
#endif

}  // namespace dvr::cli
