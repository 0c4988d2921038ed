#pragma once
// What makes a recording the same recording on a later run: the DVR it lives on (address and
// port), its channel, its time span and its size. Two recordings that share their times but
// not their size are two recordings (a DVR lists both), and a recording that grew since it
// was fetched is a new one whose file must be fetched again. Recordings alike in all of that
// (twins: a DVR may list two of one channel, span and size with different bytes) are told apart
// by their place among their twins in the DVR's listing. The save path is deliberately not part
// of it, so a recording fetched into a differently named file is still known.

#include <compare>
#include <cstdint>
#include <string>

#include "ledger/RecordingTime.h"

namespace dvr {

struct RecordingIdentity {
    std::string host;  // the DVR's address as the user gave it
    std::uint16_t port = 0;
    int channel = 0;   // 1-based, as the user sees it
    RecordingTime start;
    RecordingTime end;
    std::int64_t sizeKb = 0;  // the size the DVR announced for the recording
    int twin = 0;             // place among the recordings alike in all the above, in listing order

    friend auto operator<=>(const RecordingIdentity&, const RecordingIdentity&) = default;
};

/// True when `earlier` is a shorter copy of `later`: the same DVR, channel and start, listed
/// before the DVR had finished writing it (an end no later and a size no larger, and not the
/// same recording).
bool isEarlierCopyOf(const RecordingIdentity& earlier, const RecordingIdentity& later);

}  // namespace dvr
