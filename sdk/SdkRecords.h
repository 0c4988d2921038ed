#pragma once
// Records exchanged with the DVR SDK library. Their byte layouts are fixed by the library, so
// every size and offset is pinned with static_asserts: a compiler that pads differently must
// fail to build rather than corrupt what the library writes.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "text/TimeText.h"

namespace dvr {

/// The SDK's six-field time: year, month, day, hour, minute, second.
using SdkTime = CivilTime;
static_assert(std::is_standard_layout_v<SdkTime>);
static_assert(sizeof(SdkTime) == 24);

/// The library's description of one recording. We read only `size`, `start` and `end`; the
/// rest is opaque and every record is handed back to the download call byte for byte.
struct RecordFileInfo {
    std::uint8_t description[132] = {};
    std::int32_t size = 0;  // KB
    SdkTime start;
    SdkTime end;
    std::uint8_t libraryFields[12] = {};
};
static_assert(sizeof(RecordFileInfo) == 196);
static_assert(offsetof(RecordFileInfo, size) == 132);
static_assert(offsetof(RecordFileInfo, start) == 136);
static_assert(offsetof(RecordFileInfo, end) == 160);
static_assert(offsetof(RecordFileInfo, libraryFields) == 184);

/// The login's out-record. Only the channel count byte is ours to read.
struct DeviceInfo {
    std::uint8_t libraryFields[52] = {};
    std::uint8_t channelCount = 0;
    std::uint8_t libraryTail[3] = {};
};
static_assert(sizeof(DeviceInfo) == 56);
static_assert(offsetof(DeviceInfo, channelCount) == 52);

/// Sixteen channel names of 32 bytes each, code page 936, zero-terminated when shorter than
/// their slot. A full slot has no terminator, so readers must stop at the slot's end.
struct ChannelNameBuffer {
    static constexpr int kChannels = 16;
    static constexpr int kSlotBytes = 32;
    char slot[kChannels][kSlotBytes] = {};
};
static_assert(sizeof(ChannelNameBuffer) == 512);

// The maker's library is 32-bit and was built for 4-byte alignment of its records: a record
// array it fills (1000 records in 196000 bytes) and the record handed back to the download call
// must keep that stride and that alignment in our 32-bit builds too, where a compiler setting
// (packing, a wider member) would otherwise shift every record after the first.
#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(void*) == 4);
static_assert(alignof(SdkTime) == 4);
static_assert(alignof(RecordFileInfo) == 4);
static_assert(sizeof(RecordFileInfo[1000]) == 196000);
static_assert(alignof(DeviceInfo) == 1 && alignof(ChannelNameBuffer) == 1);
static_assert(offsetof(SdkTime, year) == 0 && offsetof(SdkTime, second) == 20);
#endif

}  // namespace dvr
