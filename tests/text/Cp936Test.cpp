#include <gtest/gtest.h>

#include "text/Cp936.h"

using namespace dvr;

TEST(Cp936, RoundTripsChineseAndAscii) {
    const std::string utf8 = "主机IP 192.168.0.22";
    const std::string bytes = utf8ToCp936(utf8);
    EXPECT_EQ(bytes, std::string("\xD6\xF7\xBB\xFA" "IP 192.168.0.22"));
    EXPECT_EQ(cp936ToUtf8(bytes), utf8);
}

TEST(Cp936, BrokenInputIsReplacedNotDropped) {
    // A lead byte cut off at the end of a 32-byte name slot, and an invalid pair in the middle.
    EXPECT_EQ(cp936ToUtf8("Door\xD6"), "Door\xEF\xBF\xBD");
    EXPECT_EQ(cp936ToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8ToCp936("x\xF0\x9F\x98\x80y"), "x?y");  // an emoji has no code page 936 form
}
