#pragma once
// A recording the DVR was still writing when it was fetched comes back with a later end or a
// larger size. The new copy replaces the finished earlier one only when it provably is that
// recording grown: it begins with every byte of the earlier file. A DVR whose clock was set back
// lists a different recording with the same start, and that one must never take a finished
// file's place.

#include <filesystem>
#include <optional>
#include <vector>

#include "ledger/LedgerEntry.h"
#include "ledger/RecordingIdentity.h"

namespace dvr {

/// The latest row among `rows` that is an earlier copy of `recording` and keeps a file under its
/// name (done and not removed, or unconfirmed), unless that copy is itself one of `listed` (the
/// DVR still lists it: it is a recording of its own, not a copy that grew).
std::optional<LedgerEntry> keptEarlierCopyOf(const RecordingIdentity& recording, const std::vector<LedgerEntry>& rows,
                                             const std::vector<RecordingIdentity>& listed);

/// True when the file `longer` begins with every byte of the file `earlier` (and both can be read).
bool fileBeginsWith(const std::filesystem::path& longer, const std::filesystem::path& earlier);

}  // namespace dvr
