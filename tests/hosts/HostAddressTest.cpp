// A host list entry (or a --host) as the DVR it names: its own port wins, else the default.

#include <gtest/gtest.h>

#include <optional>

#include "hosts/HostAddress.h"

namespace dvr {
namespace {

TEST(DvrAddressOf, AnEntrysPortWinsOverTheDefault) {
    struct Case {
        const char* entry;
        std::optional<DvrAddress> dvr;
    } cases[] = {
        {"127.0.0.2", DvrAddress{"127.0.0.2", 9901}},
        {"127.0.0.2:9902", DvrAddress{"127.0.0.2", 9902}},
        {"dvr-7.example.org:1", DvrAddress{"dvr-7.example.org", 1}},
        {"[::1]:65535", DvrAddress{"::1", 65535}},
        {"[fe80::1]", DvrAddress{"fe80::1", 9901}},
        {"fe80::1:2", DvrAddress{"fe80::1:2", 9901}},  // several colons, no brackets: no port in it
        {"127.0.0.2:75437", std::nullopt},
        {"127.0.0.2:0", std::nullopt},
        {"127.0.0.2:-1", std::nullopt},
        {"127.0.0.2:9901x", std::nullopt},
        {"127.0.0.2:", std::nullopt},
        {"[::1]:99999", std::nullopt},
        {":9902", std::nullopt},
        {"[::1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dvrAddressOf(c.entry, 9901), c.dvr) << c.entry;
        // Whatever is refused is said, and what is said names the port.
        EXPECT_EQ(hostAddressProblem(c.entry).has_value(), !c.dvr.has_value()) << c.entry;
    }
    EXPECT_EQ(hostAddressProblem("127.0.0.2:75437"),
              "port '75437' is not a number from 1 to 65535 (in '127.0.0.2:75437')");
}

}  // namespace
}  // namespace dvr
