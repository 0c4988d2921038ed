#pragma once
// Civil times as a count of seconds, so spans can be measured and drawn: DVRs keep local
// wall-clock time without a zone, and so does this count (days since 1970-01-01 on the
// proleptic Gregorian calendar, times 86,400, plus the time of day).

#include <cstdint>

#include "text/TimeText.h"

namespace dvr {

std::int64_t civilSeconds(const CivilTime& time);
CivilTime civilTimeOf(std::int64_t seconds);

}  // namespace dvr
