#include "cli/InterruptGuard.h"

#include <csignal>
#include <cstdlib>

#include "cli/CliContext.h"

namespace dvr::cli {

namespace {

std::atomic<int> interrupts{0};
std::atomic<int> firstSignal{0};

int exitCodeFor(int signal) { return signal == SIGTERM ? kExitTerminated : kExitInterrupted; }

extern "C" void onStopSignal(int signal) {
    int none = 0;
    firstSignal.compare_exchange_strong(none, signal);
    // A second signal while the first is still logging out ends the program at once.
    if (interrupts.fetch_add(1) > 0) std::_Exit(exitCodeFor(firstSignal.load()));
}

}  // namespace

InterruptGuard::InterruptGuard() {
    interrupts.store(0);
    firstSignal.store(0);
    previousInterrupt_ = std::signal(SIGINT, onStopSignal);
    previousTerminate_ = std::signal(SIGTERM, onStopSignal);
}

InterruptGuard::~InterruptGuard() {
    std::signal(SIGINT, previousInterrupt_);
    std::signal(SIGTERM, previousTerminate_);
}

bool InterruptGuard::interrupted() { return interrupts.load() > 0; }

int InterruptGuard::exitCode() { return exitCodeFor(firstSignal.load()); }

}  // namespace dvr::cli
