// The one reader of port texts: what it takes and what it refuses, with the message a user sees.

#include <gtest/gtest.h>

#include <optional>

#include "text/DvrAddress.h"

namespace dvr {
namespace {

TEST(ParsePort, TakesOnlyTheDecimalNumbersOneTo65535) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"9901", 9901},   {"1", 1},         {"65535", 65535},  {"09902", 9902},  // a leading zero is still the number
        {"75437", {}},    {"65536", {}},    {"0", {}},         {"-1", {}},       {"+9901", {}},
        {"9901x", {}},    {"99o1", {}},     {" 9901", {}},     {"9901 ", {}},    {"", {}},
        {"9901.0", {}},   {"0x2000", {}},   {"4294977197", {}},  // 9901 + 2^32: no wrapping into range
        {"٩٩٠١", {}},     // digits of another script are not ours
    };
    for (const Case& c : cases) EXPECT_EQ(parsePort(c.text), c.port) << '"' << c.text << '"';
}

TEST(ParsePort, TheMessageNamesThePort) {
    EXPECT_EQ(badPortMessage("75437"), "port '75437' is not a number from 1 to 65535");
    EXPECT_EQ(badPortMessage(""), "port '' is not a number from 1 to 65535");
}

}  // namespace
}  // namespace dvr
