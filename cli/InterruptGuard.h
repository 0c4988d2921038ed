#pragma once
// Ctrl-C for the commands that run downloads: the first press asks the command to stop
// (downloads stopped, sessions logged out), a second one while that runs ends the program at
// once.

#include <atomic>

namespace dvr::cli {

/// Installs the Ctrl-C handler for the command's run and puts the previous one back after.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    /// True once Ctrl-C was pressed during the guard's life.
    static bool interrupted();

private:
    void (*previous_)(int);
};

}  // namespace dvr::cli
