/*
 * Converts LedgerOutcome values to the words stored in the ledger and back; parsing tries each
 * outcome's word in turn, so both directions always agree.
 */
#include "ledger/LedgerOutcome.h"

namespace dvr {

std::string_view ledgerOutcomeText(LedgerOutcome outcome) {
    switch (outcome) {
    case LedgerOutcome::Done: return "done";
    case LedgerOutcome::Failed: return "failed";
    case LedgerOutcome::Incomplete: return "incomplete";
    case LedgerOutcome::InProgress: return "in progress";
    case LedgerOutcome::Unconfirmed: return "unconfirmed";
    }
    // Reached only for a value outside the enum, which is then stored as failed.
    return "failed";
}

std::optional<LedgerOutcome> parseLedgerOutcome(std::string_view text) {
    for (auto outcome : {LedgerOutcome::Done, LedgerOutcome::Failed, LedgerOutcome::Incomplete, LedgerOutcome::InProgress,
                         LedgerOutcome::Unconfirmed}) {
        if (ledgerOutcomeText(outcome) == text) {
            return outcome;
        }
    }
    return std::nullopt;
}

}  // namespace dvr
