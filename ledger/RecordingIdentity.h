#pragma once
// What makes a recording the same recording on a later run: the DVR it lives on, its channel
// and its time span. The save path is deliberately not part of it, so a recording fetched
// into a differently named file is still known.

#include <compare>
#include <string>

#include "ledger/RecordingTime.h"

namespace dvr {

struct RecordingIdentity {
    std::string host;  // the DVR's address as the user gave it
    int port = 0;
    int channel = 0;   // 1-based, as the user sees it
    RecordingTime start;
    RecordingTime end;

    friend auto operator<=>(const RecordingIdentity&, const RecordingIdentity&) = default;
};

}  // namespace dvr
