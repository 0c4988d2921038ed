#include "engine/LibraryCalls.h"

#include <algorithm>
#include <thread>

namespace dvr {

// Shared with every call thread, so a thread whose call comes back after the LibraryCalls went
// still has something to report to.
struct LibraryCalls::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Running> running;  // calls in flight, oldest first
    std::size_t thensUnderWay = 0;
    bool closed = false;
    // The threads, kept to be joined once over: a thread is let go of (detached) only while
    // it still runs, when it is left behind; one that is over is joined, never detached.
    std::list<std::thread> threads;
    std::vector<std::thread::id> over;  // threads whose call and follow-up are done
};

namespace {

// Joins the threads that said they are over. Called with the state's mutex not held.
void joinThreadsOver(std::list<std::thread>& threads, std::vector<std::thread::id> over) {
    for (const std::thread::id id : over) {
        const auto found =
            std::find_if(threads.begin(), threads.end(), [id](const std::thread& thread) { return thread.get_id() == id; });
        if (found == threads.end()) continue;
        found->join();
        threads.erase(found);
    }
}

}  // namespace

LibraryCalls::LibraryCalls() : state_(std::make_shared<State>()) {}

LibraryCalls::~LibraryCalls() { close(Clock::duration::zero()); }

void LibraryCalls::run(std::string what, std::function<void()> call, std::function<void()> then) {
    std::list<Running>::iterator entry;
    std::list<std::thread> finished;
    std::vector<std::thread::id> over;
    std::unique_lock lock(state_->mutex);
    if (state_->closed) return;
    entry = state_->running.insert(state_->running.end(), Running{std::move(what), Clock::now()});
    over.swap(state_->over);
    // The threads that are over leave the list (joined below, without the lock).
    for (auto thread = state_->threads.begin(); thread != state_->threads.end();) {
        const auto next = std::next(thread);
        if (std::find(over.begin(), over.end(), thread->get_id()) != over.end())
            finished.splice(finished.end(), state_->threads, thread);
        thread = next;
    }
    state_->threads.emplace_back([state = state_, entry, call = std::move(call), then = std::move(then)]() mutable {
        try {
            call();
        } catch (...) {
        }
        call = nullptr;
        bool follow = false;
        {
            std::lock_guard lock(state->mutex);
            follow = then && !state->closed;
            if (follow) ++state->thensUnderWay;
        }
        if (follow) {
            try {
                then();
            } catch (...) {
            }
        }
        then = nullptr;  // what it captured goes before the call counts as over
        std::lock_guard lock(state->mutex);
        if (follow) --state->thensUnderWay;
        state->running.erase(entry);
        state->over.push_back(std::this_thread::get_id());
        state->changed.notify_all();
    });
    lock.unlock();
    joinThreadsOver(finished, std::move(over));
}

bool LibraryCalls::waitUntilOnlyStuck(Clock::duration stuckAfter) {
    std::unique_lock lock(state_->mutex);
    bool waited = false;
    for (;;) {
        if (state_->thensUnderWay == 0) {
            // The youngest call decides how long there is to wait; the list is oldest first.
            if (state_->running.empty()) return waited;
            const Clock::time_point stuckAt = state_->running.back().since + stuckAfter;
            if (Clock::now() >= stuckAt) return waited;
            state_->changed.wait_until(lock, stuckAt);
        } else {
            state_->changed.wait(lock);
        }
        waited = true;
    }
}

std::vector<LibraryCalls::Running> LibraryCalls::runningFor(Clock::duration age) const {
    const auto now = Clock::now();
    std::vector<Running> found;
    std::lock_guard lock(state_->mutex);
    for (const Running& call : state_->running)
        if (now - call.since >= age) found.push_back(call);
    return found;
}

std::vector<LibraryCalls::Running> LibraryCalls::close(Clock::duration grace) {
    std::unique_lock lock(state_->mutex);
    // Each call gets `grace` from its start: one given up on before is not waited for again.
    for (;;) {
        if (state_->running.empty()) break;
        const Clock::time_point givenUpAt = state_->running.back().since + grace;
        if (Clock::now() >= givenUpAt) break;
        state_->changed.wait_until(lock, givenUpAt);
    }
    state_->closed = true;
    // A `then` already under way may use its session: the session waits for it (they never
    // call into the library, so they end).
    state_->changed.wait(lock, [this] { return state_->thensUnderWay == 0; });
    std::vector<Running> leftBehind(state_->running.begin(), state_->running.end());
    // Threads that are over are joined; those still in a call are let go of, for good.
    std::list<std::thread> threads;
    threads.swap(state_->threads);
    std::vector<std::thread::id> over;
    over.swap(state_->over);
    lock.unlock();
    for (std::thread& thread : threads) {
        if (std::find(over.begin(), over.end(), thread.get_id()) != over.end())
            thread.join();
        else
            thread.detach();
    }
    return leftBehind;
}

}  // namespace dvr
