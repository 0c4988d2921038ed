#include "sync/ClaimKeeper.h"

#include <vector>

#include "ledger/LedgerError.h"
#include "ledger/UtcText.h"
#include "sync/FileStartClaim.h"

namespace dvr {

ClaimKeeper::ClaimKeeper(ClaimTiming timing, std::function<void(const std::string&)> onProblem, Clock now)
    : timing_(timing), onProblem_(std::move(onProblem)), now_(std::move(now)), self_(thisProcess()) {}

ClaimKeeper::~ClaimKeeper() { releaseAll(); }

FailureReason ClaimKeeper::claim(Ledger& ledger, const FileRecording& file) {
    const auto now = now_();
    const auto stillHeld = [this, now](const LedgerEntry& held) { return claimStillHeld(held, timing_.staleAfter, now); };
    if (ledger.claim(recordingOf(file), file.savePath, self_, stillHeld, utcText(now)) != LedgerClaim::Claimed)
        return FailureReason::InProgressElsewhere;
    std::lock_guard lock(mutex_);
    // A claim made after the release (a file starting as the run ends) is renewed no more: it
    // runs out like one of a killed run.
    if (released_) return FailureReason::None;
    ledgers_.insert(&ledger);
    if (!renewer_.joinable()) renewer_ = std::thread([this] { renewWhileHeld(); });
    return FailureReason::None;
}

void ClaimKeeper::renewWhileHeld() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, timing_.renewEvery, [this] { return released_; })) {
        const std::vector<Ledger*> ledgers(ledgers_.begin(), ledgers_.end());
        lock.unlock();
        // The ledger may keep a write waiting while another process writes: not under mutex_,
        // so a claim or the release is never held up by a renewal.
        for (Ledger* ledger : ledgers) {
            try {
                ledger->renewClaims(self_, utcText(now_()));
            } catch (const LedgerError& error) {
                if (onProblem_) onProblem_(error.what());
            }
        }
        lock.lock();
    }
}

void ClaimKeeper::releaseAll() {
    std::vector<Ledger*> ledgers;
    {
        std::lock_guard lock(mutex_);
        if (released_) return;
        released_ = true;
        ledgers.assign(ledgers_.begin(), ledgers_.end());
    }
    wake_.notify_all();
    if (renewer_.joinable()) renewer_.join();
    for (Ledger* ledger : ledgers) {
        try {
            ledger->releaseClaims(self_);
        } catch (const LedgerError& error) {
            if (onProblem_) onProblem_(error.what());
        }
    }
}

}  // namespace dvr
