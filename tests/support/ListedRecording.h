#pragma once
// The recordings test DVRs list: half an hour from HH:05 on 2 June 2008, of a chosen size.

#include <cstdint>

#include "sdk/SdkRecords.h"

namespace dvr::test {

inline RecordFileInfo recordingAt(int hour, std::int32_t sizeKb) {
    RecordFileInfo record;
    record.start = {2008, 6, 2, hour, 5, 0};
    record.end = {2008, 6, 2, hour, 35, 0};
    record.size = sizeKb;
    return record;
}

}  // namespace dvr::test
