#include "cli/InterruptGuard.h"

#include <csignal>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "cli/CliContext.h"

namespace dvr::cli {

namespace {

std::atomic<int> interrupts{0};
std::atomic<int> firstSignal{0};

int exitCodeFor(int signal) { return signal == SIGTERM ? kExitTerminated : kExitInterrupted; }

void stopAsked(int signal) {
    int none = 0;
    firstSignal.compare_exchange_strong(none, signal);
    // A second signal while the first is still logging out ends the program at once.
    if (interrupts.fetch_add(1) > 0) std::_Exit(exitCodeFor(firstSignal.load()));
}

#if defined(_WIN32)
std::atomic<bool> commandRunning{false};

// Windows ends the program as soon as this returns for a closed console, a log-off or a
// shutdown, and at the latest after about five seconds: the stop is asked for, and the
// handler waits (short of that limit) for the command to finish it, so that the ledger is
// complete and the report written.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        stopAsked(SIGINT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (interrupts.load() == 0) stopAsked(SIGTERM);
        for (int waited = 0; commandRunning.load() && waited < 45; ++waited) Sleep(100);
        return TRUE;
    default:
        return FALSE;
    }
}
#else
extern "C" void onStopSignal(int signal) { stopAsked(signal); }
#endif

}  // namespace

InterruptGuard::InterruptGuard() {
    interrupts.store(0);
    firstSignal.store(0);
#if defined(_WIN32)
    // The console's own events, not the C library's SIGINT: only these include the console
    // window being closed.
    commandRunning.store(true);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    previousInterrupt_ = nullptr;
    previousTerminate_ = nullptr;
#else
    previousInterrupt_ = std::signal(SIGINT, onStopSignal);
    previousTerminate_ = std::signal(SIGTERM, onStopSignal);
#endif
}

InterruptGuard::~InterruptGuard() {
#if defined(_WIN32)
    commandRunning.store(false);
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    std::signal(SIGINT, previousInterrupt_);
    std::signal(SIGTERM, previousTerminate_);
#endif
}

bool InterruptGuard::interrupted() { return interrupts.load() > 0; }

int InterruptGuard::exitCode() { return exitCodeFor(firstSignal.load()); }

}  // namespace dvr::cli
