/*
 * Decides which ledger rows go into a package and records why each other row of the selection
 * stays out. chooseRecordings walks the ledger once and filters by the task's files or by DVR,
 * channel and range. Each selected row then goes through a chain of checks, and the first that
 * fails names its left-out state. Rows that pass carry the SHA-256 they must have, taken from the
 * ledger or from the host folder's SHA256SUMS. DVR-listed recordings the ledger never held are
 * added afterwards, and the left-out list is sorted.
 */
#include "evidence/RecordingChoice.h"

#include <algorithm>
#include <map>
#include <set>

#include "evidence/PackageNames.h"
#include "sync/ClaimingProcess.h"
#include "sync/Sha256Sums.h"
#include "text/TimeText.h"
#include "text/Utf8Path.h"

namespace dvr {

std::string dvrText(const std::string& host, int port) {
    // A host holding ':' is taken as IPv6 and bracketed, so its text matches the "ADDRESS:PORT"
    // form of selection.hosts.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool overlapsSelection(const PackageSelection& selection, const RecordingTime& start, const RecordingTime& end) {
    // Both ends are inclusive, and an empty or unparseable from or to leaves that side open; a
    // recording ending exactly at from still counts.
    if (const auto to = parseTimeText(selection.to); to && start > *to) return false;
    if (const auto from = parseTimeText(selection.from); from && end < *from) return false;
    return true;
}

LeftOutRecording leftOutOf(const RecordingIdentity& recording, const std::string& path, std::string state, std::string why) {
    LeftOutRecording left;
    left.host = recording.host;
    left.port = recording.port;
    left.channel = recording.channel;
    left.start = formatTimeText(recording.start);
    left.end = formatTimeText(recording.end);
    left.sizeKb = recording.sizeKb;
    left.path = path;
    left.state = std::move(state);
    left.why = std::move(why);
    return left;
}

namespace {

bool selectsDvrAndChannel(const PackageSelection& selection, const RecordingIdentity& recording) {
    if (selection.channel != 0 && recording.channel != selection.channel) return false;
    if (selection.hosts.empty()) return true;
    return std::find(selection.hosts.begin(), selection.hosts.end(), dvrText(recording.host, recording.port)) !=
           selection.hosts.end();
}

// The SHA256SUMS of each host folder, read once: a row fetched before the ledger kept hashes is
// proved by its line there.
class HostFolderSums {
public:
    explicit HostFolderSums(const Ledger& ledger) : ledger_(ledger) {}
    std::string lineFor(const std::string& storedPath) {
        const auto file = ledger_.fileOf(storedPath);
        if (!file) return {};
        const std::filesystem::path folder = file->parent_path();
        auto found = sums_.find(folder);
        // Each folder's SHA256SUMS is read on the first request and kept, so many rows from one
        // host folder cost one read.
        if (found == sums_.end()) found = sums_.emplace(folder, readSha256Sums(folder)).first;
        const auto line = found->second.find(utf8FromPath(file->filename()));
        return line == found->second.end() ? std::string() : line->second;
    }

private:
    const Ledger& ledger_;
    std::map<std::filesystem::path, std::map<std::string, std::string>> sums_;
};

}  // namespace

RecordingChoice chooseRecordings(const Ledger& ledger, const PackageSelection& selection,
                                 const std::vector<RecordingIdentity>& listed) {
    RecordingChoice choice;
    const std::set<std::string> files(selection.files.begin(), selection.files.end());
    std::set<RecordingIdentity> known;
    std::set<std::string> takenNames;  // folded, as Windows would see them
    HostFolderSums sums(ledger);

    for (const LedgerEntry& entry : ledger.allEntries()) {
        const RecordingIdentity& recording = entry.recording;
        // Every ledger row becomes known before filtering. A listed recording that the ledger
        // holds, outside the selection or with any outcome, is therefore never reported as never
        // downloaded.
        known.insert(recording);
        // A task's file list replaces the DVR, channel and range filter entirely.
        if (!files.empty()) {
            if (!files.contains(entry.savePath)) continue;
        } else if (!selectsDvrAndChannel(selection, recording) ||
                   !overlapsSelection(selection, recording.start, recording.end)) {
            continue;
        }
        auto leaveOut = [&](std::string state, std::string why) {
            choice.leftOut.push_back(leftOutOf(recording, entry.savePath, std::move(state), std::move(why)));
        };
        // Failed and Incomplete share the state "failed"; when there is no reason, the outcome's
        // text stands in its place.
        switch (entry.outcome) {
        case LedgerOutcome::Failed:
        case LedgerOutcome::Incomplete:
            leaveOut("failed", entry.reason.empty() ? std::string(ledgerOutcomeText(entry.outcome)) : entry.reason);
            continue;
        case LedgerOutcome::Unconfirmed:
            leaveOut("unconfirmed", entry.reason);
            continue;
        case LedgerOutcome::InProgress:
            leaveOut("in progress", claimText(entry));
            continue;
        case LedgerOutcome::Done:
            break;
        }
        if (!entry.removedAt.empty()) {
            leaveOut("removed", "removed by retention at " + entry.removedAt);
            continue;
        }
        if (ledger.reachedThroughLink(entry.savePath)) {
            leaveOut("unsafe path", "a link lies between the output folder and the file");
            continue;
        }
        if (!ledger.fileIsAsRecorded(entry)) {
            leaveOut("changed since", "the file is gone or no longer has the " + std::to_string(entry.bytesOnDisk) +
                                          " bytes it was downloaded with");
            continue;
        }
        if (const auto problem = packagePathProblem(entry.savePath)) {
            leaveOut("refused name", *problem);
            continue;
        }
        // The first row in ledger order keeps the name; a later row that folds to the same path is
        // left out.
        if (!takenNames.insert(foldedPackagePath(entry.savePath)).second) {
            leaveOut("refused name", "another recording's file has the same name on Windows");
            continue;
        }
        // A row with no recorded hash falls back to the line for its file in the host folder's
        // SHA256SUMS; with no line there, it is left out as unproven.
        std::string expected = entry.sha256.empty() ? sums.lineFor(entry.savePath) : entry.sha256;
        if (expected.empty()) {
            leaveOut("unproven", "no SHA-256 was recorded when it was downloaded");
            continue;
        }
        choice.chosen.push_back(ChosenRecording{entry, std::move(expected)});
    }

    for (const RecordingIdentity& recording : listed) {
        if (known.contains(recording)) continue;
        if (!selectsDvrAndChannel(selection, recording) || !overlapsSelection(selection, recording.start, recording.end))
            continue;
        choice.leftOut.push_back(leftOutOf(recording, {}, "never downloaded", "listed by the DVR, never fetched into this folder"));
        // Inserting here keeps a recording listed twice from being left out twice.
        known.insert(recording);
    }
    sortLeftOut(choice.leftOut);
    return choice;
}

void sortLeftOut(std::vector<LeftOutRecording>& leftOut) {
    std::sort(leftOut.begin(), leftOut.end(), [](const LeftOutRecording& a, const LeftOutRecording& b) {
        // Start and end are compared as text, and the "YYYY-MM-DD HH:MM:SS" form sorts in time
        // order.
        return std::tie(a.host, a.port, a.channel, a.start, a.end, a.sizeKb) <
               std::tie(b.host, b.port, b.channel, b.start, b.end, b.sizeKb);
    });
}

}  // namespace dvr
