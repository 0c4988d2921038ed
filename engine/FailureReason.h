#pragma once
// Why a file did not arrive: one list for every place that says it (the CLI's JSON, sync's
// report, the ledger, the file status window), so a reason means the same thing everywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dvr {

enum class FailureReason {
    None,
    Refused,              // the DVR turned the request down
    Cut,                  // the transfer ended short of the recording
    Stalled,              // the DVR stopped sending (or the stop call never returned)
    NoAnswer,             // a request or login timed out
    ConnectionLost,       // the connection to the DVR went during the transfer
    WriteFailed,          // local: permissions, disk full, a folder in the way, file-size limit
    UnsafePath,           // a symbolic link or junction between the output folder and the file
    InProgressElsewhere,  // another run is fetching the same recording into the same folder
    DiskFloor,            // fetching it would leave less free space than the floor the user set
    NameNotRepresentable, // the save path holds characters the library's code page cannot
    // The file arrived, but nothing gives a size to hold it against: kept under its name, not
    // yet trusted (the next run fetches it again; two fetches alike confirm it).
    SizeNotListed,        // the listing gave 0 KB and the library no total of its own
    ListingOutOfDate,     // more arrived than the listing says: a recording still being written
};

/// A transfer that ended short: cut or stalled, or the connection lost while bytes came in.
/// What arrived stays on disk as the file's partial copy.
inline bool endedShort(FailureReason reason, std::uint64_t bytesOnDisk) {
    return reason == FailureReason::Cut || reason == FailureReason::Stalled ||
           (reason == FailureReason::ConnectionLost && bytesOnDisk > 0);
}

/// A file that arrived whole as far as anyone can tell, but without a size that proves it.
inline bool isUnconfirmed(FailureReason reason) {
    return reason == FailureReason::SizeNotListed || reason == FailureReason::ListingOutOfDate;
}

/// The reason's word in reports and the ledger: "refused", "cut", "stalled", "no answer",
/// "connection lost", "write failed", "unsafe path", "in progress elsewhere", "disk floor", "name not representable in code page 936",
/// "size not listed", "listing out of date"; ""
/// for None.
std::string_view failureReasonWord(FailureReason reason);

/// The reason with that word; nullopt for a word that is none of them ("" is None).
std::optional<FailureReason> failureReasonFromWord(std::string_view word);

/// The reason with the figures that show it, for people and reports: "cut: 102,400 of
/// 1,048,576 bytes". Figures are added only where they say something (cut, stalled,
/// write failed, listing out of date) and `bytesExpected` is known (not 0); a size not listed
/// says what arrived ("size not listed: 102,400 bytes").
std::string describeFailure(FailureReason reason, std::uint64_t bytesOnDisk, std::uint64_t bytesExpected);

/// 1048576 → "1,048,576".
std::string groupedDigits(std::uint64_t value);

}  // namespace dvr
