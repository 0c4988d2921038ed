#pragma once
// Ways of behaving that the stand-in SDK library can take on, each one a plausible way a
// vendor's library works, so our programs are tried against more than one library's habits.
// Chosen with DVRSDK_SIM_BEHAVIOUR, a comma-separated list, read once when the library loads.

#include <string>
#include <string_view>
#include <vector>

namespace dvr::standin {

struct StandInBehaviour {
    /// A file's bytes reach the disk only when the stop call for its transfer returns (the
    /// first part of a large file may be written before).
    bool buffered = false;
    /// Progress reports at most once a second, and never one at the file's total; the end
    /// signal follows the last byte.
    bool coarse = false;
    /// A download request on a login that still has a transfer not stopped is refused.
    bool onePerLogin = false;
    /// A report or two for a transfer may still arrive after its stop call returned.
    bool lateReports = false;
    /// The stop call delivers an end signal for its transfer on the caller's thread, inside the
    /// call (also for a transfer whose end was already signalled).
    bool syncEnd = false;
    /// Every callback of every transfer comes from one library thread.
    bool oneThread = false;
    /// The stop call never returns (a library waiting for a DVR that went silent).
    bool stopHangs = false;

    bool any() const { return buffered || coarse || onePerLogin || lateReports || syncEnd || oneThread || stopHangs; }
};

struct ParsedBehaviour {
    StandInBehaviour behaviour;
    std::vector<std::string> unknownWords;  // not one of the names; ignored
};

/// "buffered,coarse, one-per-login" → the behaviour; spaces around words and empty words are
/// ignored. The names: buffered, coarse, one-per-login, late-reports, sync-end, one-thread,
/// stop-hangs.
ParsedBehaviour parseStandInBehaviour(std::string_view text);

}  // namespace dvr::standin
