/*
 * Names a claimant by process id and host name and judges whether an earlier claim still holds. A
 * claimant on this machine whose process is gone lets go at once. Otherwise the claim must have
 * been renewed, or recorded if it was never renewed, less than staleAfter ago.
 */
#include "sync/ClaimingProcess.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <string>

#include "ledger/UtcText.h"

namespace dvr {

namespace {

std::string machineName() {
#if defined(_WIN32)
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = sizeof name;
    if (GetComputerNameA(name, &length)) return std::string(name, length);
    return "this machine";
#else
    char name[256] = {};
    // Passing one byte less than the buffer keeps the last byte zero, so the name stays terminated
    // even if it is truncated.
    if (gethostname(name, sizeof name - 1) == 0) return name;
    return "this machine";
#endif
}

}  // namespace

LedgerClaimant thisProcess() {
#if defined(_WIN32)
    return LedgerClaimant{static_cast<std::int64_t>(GetCurrentProcessId()), machineName()};
#else
    return LedgerClaimant{static_cast<std::int64_t>(getpid()), machineName()};
#endif
}

bool claimantStillRunning(const LedgerClaimant& claimant) {
    // A process id from another host cannot be checked here, so only the claim's renewal age can
    // free it.
    if (claimant.machine != machineName()) return true;
    if (claimant.process <= 0) return false;
#if defined(_WIN32)
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(claimant.process));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to open
    DWORD exitCode = 0;
    const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    // Signal 0 only asks whether the process exists; EPERM means it does, under another user.
    return kill(static_cast<pid_t>(claimant.process), 0) == 0 || errno == EPERM;
#endif
}

bool claimStillHeld(const LedgerEntry& held, std::chrono::seconds staleAfter, std::chrono::system_clock::time_point now) {
    if (!claimantStillRunning(held.claimant)) return false;
    const auto renewed = parseUtcText(held.claimRenewedAt.empty() ? held.recordedAt : held.claimRenewedAt);
    // A stamp that does not parse counts as not held. A stamp ahead of now gives a negative age,
    // which is always under staleAfter.
    return renewed && now - *renewed < staleAfter;
}

std::string claimText(const LedgerEntry& held) {
    return "claimed by process " + std::to_string(held.claimant.process) + " on " + held.claimant.machine + " since " +
           held.recordedAt + ", last renewed " + (held.claimRenewedAt.empty() ? held.recordedAt : held.claimRenewedAt);
}

}  // namespace dvr
