/*
 * Parses sync durations and DVR addresses, turns a host file into targets while listing the
 * unusable entries, and converts a duration into a local civil span. Once a DVR has listed its
 * recordings, completeInOutputFolder gives the job's files their ledger paths and checks each
 * against the ledger. deselectCompleteFiles then unticks the files it found complete, so only
 * missing footage is fetched.
 */
#include "sync/SyncPlan.h"

#include "sync/LedgerPaths.h"

#include <charconv>
#include <ctime>
#include <stdexcept>

#include "hosts/HostAddress.h"
#include "hosts/HostFile.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerError.h"
#include "query/FileSelection.h"
#include "sync/LedgerPaths.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

// 100 years of 366 days, or 3,162,240,000 seconds: the cap on any parsed duration.
constexpr std::int64_t kLongestSpanSeconds = std::int64_t{100} * 366 * 24 * 3600;

// The reentrant form fills the caller's tm rather than a shared one; tm counts years from 1900 and
// months from 0, hence the +1900 and +1.
CivilTime localCivilTime(std::time_t moment) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &moment);
#else
    localtime_r(&moment, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace

std::optional<std::chrono::seconds> parseSyncDuration(std::string_view text) {
    // A unit needs at least one digit before it, so "d" alone or an empty text is refused.
    if (text.size() < 2) return std::nullopt;
    std::int64_t unitSeconds = 0;
    switch (text.back()) {
        case 's': unitSeconds = 1; break;
        case 'm': unitSeconds = 60; break;
        case 'h': unitSeconds = 3600; break;
        case 'd': unitSeconds = 86400; break;
        default: return std::nullopt;
    }
    const std::string_view number = text.substr(0, text.size() - 1);
    std::int64_t count = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    // The cap is divided by the unit rather than the count multiplied, so the check itself cannot
    // overflow: for "40000d", 3,162,240,000 / 86400 = 36600 and 40000 > 36600, so it is refused. A
    // leading '-' parses but fails count <= 0, and from_chars does not accept a leading '+'.
    if (error != std::errc{} || end != number.data() + number.size() || count <= 0 ||
        count > kLongestSpanSeconds / unitSeconds)
        return std::nullopt;
    return std::chrono::seconds(count * unitSeconds);
}

std::optional<SyncTarget> parseSyncTarget(std::string_view text, std::uint16_t defaultPort) {
    const auto dvr = dvrAddressOf(text, defaultPort);
    if (!dvr) return std::nullopt;
    return SyncTarget{dvr->host, dvr->port};
}

SyncTargetList syncTargetsFromHostFile(const std::filesystem::path& file, std::uint16_t defaultPort) {
    SyncTargetList list;
    for (const std::string& address : hostAddresses(loadHostFile(file))) {
        if (address.empty()) continue;
        if (const auto target = parseSyncTarget(address, defaultPort)) {
            list.targets.push_back(*target);
        } else {
            // When hostAddressProblem has no reason to give, a generic one is reported instead.
            list.unusable.push_back({address, hostAddressProblem(address).value_or("not a DVR address")});
        }
    }
    return list;
}

std::pair<CivilTime, CivilTime> spanBefore(std::chrono::system_clock::time_point now, std::chrono::seconds duration) {
    const std::time_t end = std::chrono::system_clock::to_time_t(now);
    // Subtracting on the absolute clock and converting each end separately keeps a span that
    // crosses a daylight-saving change the length the user asked for.
    const std::time_t start = end - static_cast<std::time_t>(duration.count());
    return {localCivilTime(start), localCivilTime(end)};
}

std::vector<RecordingIdentity> recordingIdentities(const FileInfo& job, const SyncTarget& target) {
    std::vector<RecordingIdentity> identities;
    identities.reserve(job.infos.size());
    for (std::size_t i = 0; i < job.infos.size(); ++i) {
        RecordingIdentity& identity = identities.emplace_back();
        identity.host = target.address;
        identity.port = target.port;
        // A job listing fewer channels than files gets channel 0 for the rest.
        identity.channel = i < job.channels.size() ? job.channels[i] : 0;
        identity.start = job.infos[i]->start;
        identity.end = job.infos[i]->end;
        identity.sizeKb = job.infos[i]->size;
        identity.twin = twinIndexOf(job, i);
    }
    return identities;
}

std::vector<bool> completeInOutputFolder(FileInfo& job, const SyncTarget& target, const std::string& outputFolder) {
    // The string's bytes are read as UTF-8, so a non-ASCII folder name names the same folder on
    // every platform.
    const std::filesystem::path folder(std::u8string(reinterpret_cast<const char8_t*>(outputFolder.data()), outputFolder.size()));
    std::error_code error;
    // Opening a ledger is only tried when its file already exists, so checking never creates one.
    if (outputFolder.empty() || !std::filesystem::is_regular_file(folder / kLedgerFolderName / kLedgerFileName, error))
        return std::vector<bool>(job.infos.size(), false);
    try {
        const Ledger ledger(outputFolder);
        // The paths are applied first, so areComplete compares rows whose save paths match the
        // job's.
        const std::vector<LedgerEntry> rows = LedgerPaths(ledger).apply(job, target);
        return ledger.areComplete(recordingIdentities(job, target), rows);
    } catch (const LedgerError&) {
        return std::vector<bool>(job.infos.size(), false);
    }
}

std::optional<std::int64_t> bytesOfListedSize(const std::string& savePath, std::int64_t sizeKb) {
    const std::filesystem::path file = pathFromUtf8(savePath);
    std::error_code error;
    // symlink_status does not follow a link, so a link at the path counts as no file.
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::regular || error)
        return std::nullopt;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    // Bytes are rounded up to whole KB: 1025 bytes gives (1025 + 1023) / 1024 = 2 KB. An empty
    // file never matches.
    if (error || bytes == 0 || static_cast<std::int64_t>((bytes + 1023) / 1024) != sizeKb) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
}

int deselectCompleteFiles(FileInfo& job, const std::vector<bool>& complete) {
    int unticked = 0;
    for (std::size_t i = 0; i < complete.size() && i < job.selected.size(); ++i) {
        // Only files ticked with exactly 1 are unticked; any other value is left as it is.
        if (!complete[i] || job.selected[i] != 1) continue;
        toggleFile(job, static_cast<int>(i), false, job.infos[i]->size);
        ++unticked;
    }
    return unticked;
}

}  // namespace dvr
