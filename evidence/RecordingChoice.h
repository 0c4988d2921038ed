#pragma once
// Which recordings of an output folder go into a package, and which of the selection do not
// and why. A package only holds a recording the ledger records as downloaded complete whose
// file still has its recorded size and a known SHA-256; everything else the ledger knows of in
// the selection (and everything a DVR listed that the ledger has no row for) is named as left
// out, so the receiver sees what the package does not prove.

#include <string>
#include <vector>

#include "evidence/PackageManifest.h"
#include "ledger/Ledger.h"
#include "ledger/RecordingIdentity.h"

namespace dvr {

/// A recording to copy into the package; its hash is checked again while it is copied.
struct ChosenRecording {
    LedgerEntry entry;           // the ledger's row, savePath relative to the output folder
    std::string expectedSha256;  // the ledger's hash, else the host folder's SHA256SUMS line
};

struct RecordingChoice {
    std::vector<ChosenRecording> chosen;
    std::vector<LeftOutRecording> leftOut;
};

/// "ADDRESS:PORT" ("[v6]:PORT"), as a selection names a DVR.
std::string dvrText(const std::string& host, int port);

/// True when a recording from `start` to `end` ("YYYY-MM-DD HH:MM:SS") lies at least partly
/// within the selection's range (an open end counts as no limit).
bool overlapsSelection(const PackageSelection& selection, const RecordingTime& start, const RecordingTime& end);

/// Chooses from `ledger`'s rows by `selection`. `listed` are recordings DVRs listed for the
/// selection (may be empty); those the ledger has no row for are left out as never downloaded.
/// Throws LedgerError.
RecordingChoice chooseRecordings(const Ledger& ledger, const PackageSelection& selection,
                                 const std::vector<RecordingIdentity>& listed);

/// By DVR, channel and time, as the manifest and the report list them.
void sortLeftOut(std::vector<LeftOutRecording>& leftOut);

/// A left-out entry for `recording`.
LeftOutRecording leftOutOf(const RecordingIdentity& recording, const std::string& path, std::string state, std::string why);

}  // namespace dvr
