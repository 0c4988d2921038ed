#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(Cp936, CharactersItCannotHoldAreNamedOnceInOrder) {
    const struct Case {
        const char* text;
        std::vector<std::string> missing;
    } cases[] = {
        {"", {}},
        {"D:\\录像\\花園門口2008年6月2日9时5分0秒.mpg", {}},
        {"a?b", {}},  // a '?' of its own is held
        {"résumé ü", {}},  // the pinyin letters are in code page 936
        {"İstanbul ğüş ğ", {"İ", "ğ", "ş"}},
        {"x\xF0\x9F\x8E\xA5y", {"\xF0\x9F\x8E\xA5"}},
        {"x\xFFy\xED\xA0\x80", {"\xEF\xBF\xBD"}},  // a stray byte and an encoded surrogate: not UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(charactersNotInCp936(c.text), c.missing) << c.text;
}
