/*
 * Decides which kept ledger row a newly listed recording may replace, then checks byte for byte
 * that the new file really extends the old one. keptEarlierCopyOf filters the rows by what they
 * keep on disk and by the DVR's listing. fileBeginsWith compares the earlier file's whole length
 * against the start of the longer one.
 */
#include "sync/GrownCopy.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace dvr {

std::optional<LedgerEntry> keptEarlierCopyOf(const RecordingIdentity& recording, const std::vector<LedgerEntry>& rows,
                                             const std::vector<RecordingIdentity>& listed) {
    std::optional<LedgerEntry> latest;
    for (const LedgerEntry& row : rows) {
        const bool keepsFile = (row.outcome == LedgerOutcome::Done && row.removedAt.empty()) ||
                               row.outcome == LedgerOutcome::Unconfirmed;
        if (!keepsFile || !isEarlierCopyOf(row.recording, recording)) continue;
        if (std::find(listed.begin(), listed.end(), row.recording) != listed.end()) continue;
        // The latest is the greatest by RecordingIdentity's ordering; on a tie the first row found
        // stays.
        if (!latest || latest->recording < row.recording) latest = row;
    }
    return latest;
}

bool fileBeginsWith(const std::filesystem::path& longer, const std::filesystem::path& earlier) {
    std::error_code error;
    const auto earlierSize = std::filesystem::file_size(earlier, error);
    if (error) return false;
    const auto longerSize = std::filesystem::file_size(longer, error);
    // A longer file that is shorter than the earlier one cannot begin with it.
    if (error || longerSize < earlierSize) return false;
    std::ifstream a(longer, std::ios::binary), b(earlier, std::ios::binary);
    if (!a || !b) return false;
    std::array<char, 1 << 16> bufferA{}, bufferB{};
    for (std::uintmax_t left = earlierSize; left > 0;) {
        // Chunks are at most 65536 bytes: an earlier file of 100000 bytes is compared as 65536,
        // then 34464.
        const auto chunk = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, bufferA.size()));
        // A short or failed read on either file gives false.
        if (!a.read(bufferA.data(), chunk) || !b.read(bufferB.data(), chunk)) return false;
        if (!std::equal(bufferA.begin(), bufferA.begin() + chunk, bufferB.begin())) return false;
        left -= static_cast<std::uintmax_t>(chunk);
    }
    return true;
}

}  // namespace dvr
