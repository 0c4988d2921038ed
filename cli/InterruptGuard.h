#pragma once
// Ctrl-C and SIGTERM (what systemd and kill send) for the commands that run downloads: the
// first asks the command to stop (downloads stopped, sessions logged out, the ledger and the
// report complete), a second one while that runs ends the program at once. Either way the exit
// code says which signal it was: 130 for Ctrl-C, 143 for SIGTERM. On Windows the console's
// Ctrl-C and Ctrl-Break count as Ctrl-C; a closed console window, a log-off or a shutdown as
// SIGTERM, and the program is held open (as long as Windows allows) until the stop is done.

#include <atomic>

namespace dvr::cli {

/// Installs the handlers for the command's run and puts the previous ones back after.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    /// True once Ctrl-C or SIGTERM arrived during the guard's life.
    static bool interrupted();
    /// The exit code for the stop that was asked for: 130 (Ctrl-C) or 143 (SIGTERM).
    static int exitCode();

private:
    void (*previousInterrupt_)(int);  // POSIX signal handlers; Windows adds and removes its own
    void (*previousTerminate_)(int);
};

}  // namespace dvr::cli
