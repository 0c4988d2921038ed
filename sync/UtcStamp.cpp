/*
 * Formats a system-clock time as a compact UTC stamp with the platform's thread-safe
 * broken-down-time call.
 */
#include "sync/UtcStamp.h"

#include <ctime>

namespace dvr {

std::string compactUtcStamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    // strftime returns the characters written, sixteen here, so the string takes exactly those.
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc));
}

}  // namespace dvr
