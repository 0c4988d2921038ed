#include <gtest/gtest.h>

#include <cstring>

#include "sdk/SdkRecords.h"

using namespace dvr;

// The static_asserts pin sizes and offsets; this checks the byte placement that a library
// writing raw memory would produce, including little-endian 32-bit fields.
TEST(SdkRecords, FieldsSitAtTheLibrarysBytePositions) {
    unsigned char raw[sizeof(RecordFileInfo)] = {};
    const std::int32_t size = 0x01020304;
    std::memcpy(raw + 132, &size, 4);
    const std::int32_t startYear = 2008;
    const std::int32_t endSecond = 59;
    std::memcpy(raw + 136, &startYear, 4);
    std::memcpy(raw + 160 + 20, &endSecond, 4);

    RecordFileInfo record;
    std::memcpy(&record, raw, sizeof raw);
    EXPECT_EQ(record.size, 0x01020304);
    EXPECT_EQ(record.start.year, 2008);
    EXPECT_EQ(record.end.second, 59);

    unsigned char device[sizeof(DeviceInfo)] = {};
    device[52] = 16;
    DeviceInfo info;
    std::memcpy(&info, device, sizeof device);
    EXPECT_EQ(info.channelCount, 16);

    ChannelNameBuffer names;
    EXPECT_EQ(reinterpret_cast<char*>(&names.slot[3]) - reinterpret_cast<char*>(&names), 96);
}
