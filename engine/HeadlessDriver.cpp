/*
 * Runs headless tasks by alternating the caller's own work with short slices of a MessageLoop on
 * the calling thread. The constructor records start failures so that settled() counts those tasks
 * as finished. run() repeats pass, then a loop slice of at most 10 ms, then a throttled progress
 * call, until nothing is left. shutdown() must follow run(): it copies every tracked snapshot
 * before the owner releases the tasks, then keeps whatever library calls outlived the grace
 * period.
 */
#include "engine/HeadlessDriver.h"

#include <algorithm>

namespace dvr {

namespace {

// How long the loop waits for posted work before the next pass looks at the tasks and the
// stop request.
constexpr auto kPassInterval = std::chrono::milliseconds(10);

}  // namespace

// list_, loop_ and owner_ are declared in that order, so the list and the loop exist before owner_
// is built from them.
HeadlessDriver::HeadlessDriver(DvrSdk& sdk) : owner_(loop_, sdk, list_) {
    owner_.onStartError = [this](TaskKey key, const std::exception& error) {
        // The key is recorded before the caller's handler runs, so the task counts as settled even
        // when no handler is set.
        startFailed_.insert(key);
        if (onStartError) onStartError(key, error);
    };
}

HeadlessDriver::~HeadlessDriver() {
    if (!shutDown_) shutdown();
}

bool HeadlessDriver::settled(TaskKey key) {
    if (startFailed(key)) return true;
    const auto progress = session().progress(key);
    // No progress means the session no longer knows the task, and that counts as settled.
    return !progress || progress->settled();
}

bool HeadlessDriver::allTrackedSettled() {
    // With nothing tracked this is true, so the run ends as soon as pass reports no more work.
    return std::all_of(tracked_.begin(), tracked_.end(), [this](TaskKey key) { return settled(key); });
}

bool HeadlessDriver::run(const Steps& steps) {
    owner_.startMonitor();
    // Once a stop is seen it stays latched, and stopRequested is not polled again.
    bool stopping = false;
    auto nextProgress = MessageLoop::Clock::now();
    for (;;) {
        if (!stopping && steps.stopRequested && steps.stopRequested()) stopping = true;
        const bool moreToDo = steps.pass ? steps.pass(stopping) : false;
        // A stop ends the loop only after pass returns false, which lets the caller wind down its
        // own work.
        if (!moreToDo && (stopping || allTrackedSettled())) break;
        loop_.runUntil(MessageLoop::Clock::now() + kPassInterval);
        // nextProgress starts at now, so the first progress call comes after the first pass.
        if (const auto now = MessageLoop::Clock::now(); steps.progress && now >= nextProgress) {
            steps.progress();
            nextProgress = now + steps.interval;
        }
    }
    if (steps.progress) steps.progress();
    return stopping;
}

void HeadlessDriver::shutdown() {
    shutDown_ = true;
    // The snapshots are taken before owner_.shutdown releases the tasks. Afterward the session may
    // no longer have them.
    for (const TaskKey key : tracked_)
        if (auto snapshot = session().snapshot(key)) finals_.insert_or_assign(key, std::move(*snapshot));
    owner_.shutdown(tracked_);
    // A library call that has not come back by now may never: the run ends without it.
    session().waitForWorkers(DownloadSession::kLibraryCallGrace);
    // Only calls at least as old as the grace period are listed. Younger ones that are still
    // running are not reported.
    callsLeftBehind_ = session().libraryCallsRunningFor(DownloadSession::kLibraryCallGrace);
}

std::string HeadlessDriver::callsLeftBehindText() const {
    if (callsLeftBehind_.empty()) return {};
    const auto now = LibraryCalls::Clock::now();
    // With two calls left behind this gives "2 calls into the SDK library did not return and were
    // left behind: A (for 42 s); B (for 7 s)". Ages are measured when the text is built.
    std::string text = std::to_string(callsLeftBehind_.size()) +
                       (callsLeftBehind_.size() == 1 ? " call into the SDK library did not return and was left behind: "
                                                     : " calls into the SDK library did not return and were left behind: ");
    for (std::size_t i = 0; i < callsLeftBehind_.size(); ++i) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - callsLeftBehind_[i].since).count();
        text += (i == 0 ? "" : "; ") + callsLeftBehind_[i].what + " (for " + std::to_string(seconds) + " s)";
    }
    return text;
}

const TaskSnapshot* HeadlessDriver::finalSnapshot(TaskKey key) const {
    const auto found = finals_.find(key);
    return found == finals_.end() ? nullptr : &found->second;
}

}  // namespace dvr
