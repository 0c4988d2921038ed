#include "cli/InterruptGuard.h"

#include <csignal>
#include <cstdlib>

#include "cli/CliContext.h"

namespace dvr::cli {

namespace {

std::atomic<int> interrupts{0};

extern "C" void onInterrupt(int) {
    // A second Ctrl-C while the first is still logging out ends the program at once.
    if (interrupts.fetch_add(1) > 0) std::_Exit(kExitInterrupted);
}

}  // namespace

InterruptGuard::InterruptGuard() {
    interrupts.store(0);
    previous_ = std::signal(SIGINT, onInterrupt);
}

InterruptGuard::~InterruptGuard() { std::signal(SIGINT, previous_); }

bool InterruptGuard::interrupted() { return interrupts.load() > 0; }

}  // namespace dvr::cli
