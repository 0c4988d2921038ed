/*
 * Checks the integer and time text conversions. One table drives both integer readers, so every
 * accepted text gives the same value from strictToInt and toIntOr, and every refused text both
 * throws and falls back. The time tests check that the Chinese form writes its fields without
 * padding, and that parseTimeText accepts only real dates in the exact zero-padded form, which
 * formatTimeText then writes back unchanged.
 */
#include <gtest/gtest.h>

#include "text/IntegerText.h"
#include "text/TimeText.h"

using namespace dvr;

// The conversion reads cell texts the way the DVR tool's own string-to-integer conversion did:
// leading blanks are skipped and a sign is allowed, but nothing may follow the digits, not even
// a blank; no hexadecimal, no fractions, nothing beyond 32 bits.
TEST(IntegerText, StrictConversionAcceptsLeadingBlanksAndASignOnly) {
    // For the rows with valid false, value is unused and left at 0.
    struct Case {
        const char* text;
        bool valid;
        std::int32_t value;
    };
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int, so
    // "-2147483648" as a literal would not have type int. One step past either bound must be
    // refused.
    const Case cases[] = {
        {"9901", true, 9901},      {"-3", true, -3},          {"+7", true, 7},          {" 12", true, 12},
        {"\t5", true, 5},          {"0", true, 0},            {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"9901 ", false, 0},       {" 12 ", false, 0},        {"99o1", false, 0},       {"", false, 0},
        {"  ", false, 0},          {"+", false, 0},           {"+-1", false, 0},        {"- 1", false, 0},
        {"12.5", false, 0},        {"2147483648", false, 0},  {"-2147483649", false, 0}, {"0x10", false, 0},
        {"$10", false, 0},         {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        if (c.valid) {
            EXPECT_EQ(strictToInt(c.text), c.value) << '"' << c.text << '"';
            // In the "9901" row the expected value equals the fallback, so only strictToInt shows
            // that this text is really read.
            EXPECT_EQ(toIntOr(c.text, 9901), c.value) << '"' << c.text << '"';
        } else {
            EXPECT_THROW(strictToInt(c.text), ConversionError) << '"' << c.text << '"';
            // The fallback 9901 comes back for every refused text, including blank-only and
            // sign-only ones.
            EXPECT_EQ(toIntOr(c.text, 9901), 9901) << '"' << c.text << '"';
        }
    }
}

TEST(IntegerText, ConversionErrorQuotesTheText) {
    try {
        strictToInt("99o1");
        FAIL();
    } catch (const ConversionError& error) {
        // The message quotes the text as given, with the stray letter still inside.
        EXPECT_STREQ(error.what(), "'99o1' is not a valid integer value");
    }
}

TEST(TimeText, ChineseTextWritesEachFieldInPlainDecimal) {
    // No zero padding: the month is written 6, not 06, and zero seconds are written 0.
    EXPECT_EQ(chineseTimeText({2008, 6, 2, 9, 5, 0}), "2008年6月2日9时5分0秒");
    EXPECT_EQ(chineseTimeText({2024, 12, 31, 23, 59, 59}), "2024年12月31日23时59分59秒");
}

TEST(TimeText, ParsesOnlyTheFullFormOfRealDatesAndFormatsItBack) {
    const auto parsed = parseTimeText("2008-06-02 09:05:00");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (CivilTime{2008, 6, 2, 9, 5, 0}));
    // Formatting the parsed value gives back the identical padded text.
    EXPECT_EQ(formatTimeText(*parsed), "2008-06-02 09:05:00");
    EXPECT_TRUE(parseTimeText("2024-02-29 23:59:59"));
    // Refused cases: unpadded fields, a leap day outside a leap year, a day past the month's end,
    // hour 24, minute 60, month 13, year zero, a 'T' separator, a non-digit, and any blank before
    // or after.
    for (const char* bad : {"2008-06-02", "2008-6-2 9:05:00", "2008-02-30 00:00:00", "2023-02-29 00:00:00",
                            "2008-06-02 24:00:00", "2008-06-02 09:60:00", "2008-13-01 00:00:00",
                            "0000-01-01 00:00:00", "2008-06-02T09:05:00", "2008-06-02 09:05:0x",
                            " 2008-06-02 09:05:00", "2008-06-02 09:05:00 "})
        EXPECT_FALSE(parseTimeText(bad)) << bad;
}
