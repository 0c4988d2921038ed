#include <gtest/gtest.h>

#include <string>

#include "ledger/RecordingTime.h"

using namespace dvr;

// The stored text is half of a recording's identity: it must read back as the same six
// fields, whatever a DVR puts in them.
TEST(LedgerRecordingTime, ReadsBackAsTheSameFields) {
    const struct {
        RecordingTime time;
        const char* text;
    } cases[] = {
        {{2008, 6, 2, 9, 5, 0}, "2008-06-02 09:05:00"},
        {{0, 0, 0, 0, 0, 0}, "0000-00-00 00:00:00"},
        {{12345, 13, 32, 24, 60, 99}, "12345-13-32 24:60:99"},
        {{-1, -2, 3, -4, 5, -6}, "-001--2-03 -4:05:-6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatTimeText(c.time), c.text);
        EXPECT_EQ(parseRecordingTime(c.text), c.time);
    }
}

TEST(LedgerRecordingTime, RejectsOtherTexts) {
    for (const char* text : {"", "2008-06-02", "2008-06-02 09:05", "2008-06-02 09:05:00 ", "2008/06/02 09:05:00",
                             "2008-06-02T09:05:00", "2008-06-02 09:05:0x", "2008-06-02 09:05:99999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseRecordingTime(text), std::nullopt);
    }
}
