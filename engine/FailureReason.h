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
};

/// The reason's word in reports and the ledger: "refused", "cut", "stalled", "no answer",
/// "connection lost", "write failed", "unsafe path", "in progress elsewhere", "disk floor", "name not representable in code page 936"; ""
/// for None.
std::string_view failureReasonWord(FailureReason reason);

/// The reason with that word; nullopt for a word that is none of them ("" is None).
std::optional<FailureReason> failureReasonFromWord(std::string_view word);

/// The reason with the figures that show it, for people and reports: "cut: 102,400 of
/// 1,048,576 bytes". Figures are added only where they say something (cut, stalled,
/// write failed) and `bytesExpected` is known (not 0).
std::string describeFailure(FailureReason reason, std::uint64_t bytesOnDisk, std::uint64_t bytesExpected);

/// 1048576 → "1,048,576".
std::string groupedDigits(std::uint64_t value);

}  // namespace dvr
