#pragma once
// The stand-in library's settings. They are read from the environment into these constants
// when the library is loaded, so later changes to the environment do not count; unset and
// empty are the same.

#include <chrono>
#include <cstdint>

#include "sim/WireProtocol.h"
#include "standin/StandInBehaviour.h"

namespace dvr::standin {

using Clock = std::chrono::steady_clock;

/// DVRSDK_SIM_BEHAVIOUR: the vendor-like habits this library takes on (StandInBehaviour.h).
extern const StandInBehaviour kBehaviour;

/// DVRSDK_SIM_REPLY_TIMEOUT_MS (1 ms to a day): how long a request waits for its reply. A test
/// of a DVR that never answers sets it, so as not to wait the default 10 s per call.
extern const Clock::duration kReplyTimeout;

inline constexpr Clock::duration kConnectTimeout = std::chrono::seconds(3);

/// Marks the records that this library filled, in their library fields.
inline constexpr std::uint32_t kRecordTag = sim::kMagic;

#if defined(__linux__)
/// DVRSDK_SIM_NO_SPLICE=1 makes every download take the buffered path, which is otherwise only
/// reached where splice fails: so the tests can run it here too.
extern const bool kSpliceWanted;
#endif

}  // namespace dvr::standin
