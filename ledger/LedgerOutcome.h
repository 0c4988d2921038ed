#pragma once
// How a recording's download ended, or that one is under way. Only Done can ever count as
// complete; Failed, Incomplete and Unconfirmed are kept so that a report can say which recordings a run
// gave up on, InProgress so that two runs never fetch one recording into one file.

#include <optional>
#include <string_view>

namespace dvr {

enum class LedgerOutcome {
    Done,        // every byte arrived and the file was closed
    Failed,      // the download could not be started or the DVR reported an error
    Incomplete,  // the download ended early: stopped, cut off, or fewer bytes than expected
    InProgress,  // a process claimed the recording and is fetching it
    // The file arrived and is kept under its name, but nothing proved its size (the listing
    // gave none, or less than arrived); the row holds its SHA-256 so that a second fetch with
    // the same bytes can confirm it.
    Unconfirmed,
};

/// The word stored in the database ("done", "failed", "incomplete", "in progress",
/// "unconfirmed"): readable
/// with any SQLite tool, and stable across versions of the enum.
std::string_view ledgerOutcomeText(LedgerOutcome outcome);

/// The outcome for a stored word; nothing for a word this version does not know.
std::optional<LedgerOutcome> parseLedgerOutcome(std::string_view text);

}  // namespace dvr
