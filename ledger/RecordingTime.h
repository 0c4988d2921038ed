#pragma once
// A recording's start or end as the DVR reports it: the program's six-field civil time. The
// ledger stores it as formatTimeText writes it ("YYYY-MM-DD HH:MM:SS"): it sorts by time and
// reads well in any SQLite tool.

#include <optional>
#include <string_view>

#include "text/TimeText.h"

namespace dvr {

using RecordingTime = CivilTime;

/// Reads back a time the ledger stored. Unlike parseTimeText it takes any six integers in the
/// layout, signs and out-of-range fields included: a confused DVR's times are stored as they
/// came and must read back as the same fields. Nothing for any other text.
std::optional<RecordingTime> parseRecordingTime(std::string_view text);

}  // namespace dvr
