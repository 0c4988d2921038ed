/*
 * Reads the library's settings from the environment once, as the constants below are initialised
 * at load. A malformed value falls back to its default and never fails the load.
 */
#include "standin/StandInSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dvr::standin {

namespace {

const char* environmentText(const char* name) {
    const char* text = std::getenv(name);
    return text && *text ? text : nullptr;
}

Clock::duration replyTimeoutFromEnvironment() {
    constexpr auto kDefault = std::chrono::seconds(10);
    const char* text = environmentText("DVRSDK_SIM_REPLY_TIMEOUT_MS");
    if (!text) return kDefault;
    char* end = nullptr;
    errno = 0;
    const long long ms = std::strtoll(text, &end, 10);
    // Trailing text, overflow, zero, negative values and anything past 86,400,000 ms are rejected,
    // so "250ms" or "0" gives the 10 s default while "250" gives 250 ms.
    if (errno != 0 || *end != '\0' || ms <= 0 || ms > 86'400'000) return kDefault;
    return std::chrono::milliseconds(ms);
}

// A word it does not know is said on stderr once and ignored.
StandInBehaviour behaviourFromEnvironment() {
    const char* text = environmentText("DVRSDK_SIM_BEHAVIOUR");
    if (!text) return StandInBehaviour{};
    const ParsedBehaviour parsed = parseStandInBehaviour(text);
    for (const auto& word : parsed.unknownWords)
        std::fprintf(stderr, "dvrsdk_sim: DVRSDK_SIM_BEHAVIOUR: unknown behaviour '%s' ignored\n", word.c_str());
    return parsed.behaviour;
}

}  // namespace

const StandInBehaviour kBehaviour = behaviourFromEnvironment();
const Clock::duration kReplyTimeout = replyTimeoutFromEnvironment();

#if defined(__linux__)
const bool kSpliceWanted = [] {
    const char* text = environmentText("DVRSDK_SIM_NO_SPLICE");
    // Splice stays on only when the variable is unset, empty or exactly "0"; "1" or any other text
    // turns it off.
    return !text || std::strcmp(text, "0") == 0;
}();
#endif

}  // namespace dvr::standin
